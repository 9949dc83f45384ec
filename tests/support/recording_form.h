// A DialForm for tests: keeps the field texts in memory, starting from the
// window's texts for the line, and logs every field operation into a list
// that the test may share with a scripted runner and clock.
#pragma once

#include "form/dial_form.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

using Steps = std::vector<std::string>;

inline std::string FieldName(FormField field)
{
    switch (field) {
    case FormField::EntryName: return "EntryName";
    case FormField::UserName: return "UserName";
    case FormField::Password: return "Password";
    case FormField::ClientAddress: return "ClientAddress";
    case FormField::StartTime: return "StartTime";
    case FormField::TaskCode: return "TaskCode";
    case FormField::FinishTime: return "FinishTime";
    case FormField::ResultText: return "ResultText";
    }
    return "?";
}

class RecordingForm final : public DialForm {
public:
    enum class Reads { Logged, NotLogged };
    using Texts = std::map<FormField, AnsiText>;

    // moreTexts are put into their fields at the start, after the line's texts.
    explicit RecordingForm(Steps& log, Reads reads = Reads::Logged, const Texts& moreTexts = {})
        : log_(log), logReads_(reads == Reads::Logged)
    {
        texts_[FormField::EntryName] = "Velstrom";
        texts_[FormField::UserName] = "QRZT4827";
        texts_[FormField::Password] = "502937";
        for (const auto& [field, text] : moreTexts) texts_[field] = text;
    }

    AnsiText GetText(FormField field) const override
    {
        if (logReads_) log_.push_back("get " + FieldName(field));
        return Text(field);
    }
    void SetText(FormField field, const AnsiText& text) override
    {
        log_.push_back("set " + FieldName(field) + " " + text);
        texts_[field] = text;
    }
    void AppendText(FormField field, const AnsiText& text) override
    {
        log_.push_back("append " + FieldName(field) + " " + text);
        texts_[field] += text;
    }

    // What the field holds, without logging.
    AnsiText Text(FormField field) const
    {
        const auto found = texts_.find(field);
        return found == texts_.end() ? AnsiText() : found->second;
    }
    // As if the user typed it: not logged.
    void Type(FormField field, const AnsiText& text) { texts_[field] = text; }

private:
    Steps& log_;
    bool logReads_;
    Texts texts_;
};
