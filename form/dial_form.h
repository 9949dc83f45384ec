// The window's text fields as the dial actions and remote handlers see them.
#pragma once

#include "text/text_types.h"

enum class FormField {
    EntryName,
    UserName,
    Password,
    ClientAddress,
    StartTime,
    TaskCode,
    FinishTime,
    ResultText,
};

// Field operations of the main window. Texts are in TextCodePage; an empty
// text stands for an absent one.
class DialForm {
public:
    virtual ~DialForm() = default;

    // The field's contents as they stand on the screen now.
    virtual AnsiText GetText(FormField field) const = 0;
    // Replaces the whole contents; the caret goes to the start.
    virtual void SetText(FormField field, const AnsiText& text) = 0;
    // Adds the text at the end of the contents, whatever was selected.
    virtual void AppendText(FormField field, const AnsiText& text) = 0;
};
