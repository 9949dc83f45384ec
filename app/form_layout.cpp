// The main window's constant layout table and the lookups built on it.
#include "app/form_layout.h"

#include <algorithm>

namespace {

using enum ElementKind;

// Row order must equal FormItem order, which is checked below. Each caption row comes before its
// field. Text fields' heights may be raised at build time by FieldHeight when the font's line is
// taller.
constexpr LayoutRow kFormLayout[] = {
    {u"标签1", FormItem::EntryNameCaption, Caption, 20, 20, 80, 24, u"名称"},
    {u"编辑框1", FormItem::EntryName, TextField, 120, 20, 80, 20, u"Velstrom"},
    {u"标签2", FormItem::UserNameCaption, Caption, 20, 54, 80, 24, u"用户"},
    {u"编辑框2", FormItem::UserName, TextField, 120, 54, 80, 20, u"QRZT4827"},
    {u"标签3", FormItem::PasswordCaption, Caption, 20, 88, 80, 24, u"密码"},
    {u"编辑框3", FormItem::Password, TextField, 120, 88, 80, 20, u"502937"},
    {u"标签4", FormItem::ClientAddressCaption, Caption, 20, 122, 80, 24, u"客户"},
    {u"编辑框4", FormItem::ClientAddress, TextField, 120, 122, 180, 20, u""},
    {u"标签5", FormItem::StartTimeCaption, Caption, 20, 156, 80, 24, u"时间"},
    {u"编辑框5", FormItem::StartTime, TextField, 120, 152, 180, 20, u""},
    {u"标签6", FormItem::TaskCodeCaption, Caption, 20, 190, 80, 24, u"任务"},
    {u"编辑框6", FormItem::TaskCode, TextField, 120, 190, 80, 20, u""},
    {u"标签7", FormItem::FinishTimeCaption, Caption, 20, 224, 80, 24, u"时间"},
    {u"编辑框7", FormItem::FinishTime, TextField, 120, 224, 180, 20, u""},
    {u"标签8", FormItem::ResultTextCaption, Caption, 20, 258, 80, 24, u"结果"},
    {u"编辑框8", FormItem::ResultText, TextField, 120, 258, 180, 20, u""},
    {u"按钮1", FormItem::ConnectButton, PushButton, 20, 292, 80, 32, u"连接"},
    {u"按钮2", FormItem::DisconnectButton, PushButton, 120, 292, 80, 32, u"断开"},
    {u"按钮3", FormItem::ReconnectButton, PushButton, 220, 292, 80, 32, u"重连"},
    // Never shown; its settings record is empty, so it keeps its default port.
    {u"服务器1", FormItem::TriggerServer, Listener, 220, 20, 26, 26, u""},
};

// Evaluated at compile time. Adding, dropping or reordering a row without the same change to
// FormItem stops the build, since LayoutRowOf and the window's element array both index by the
// enumerator's value.
constexpr bool RowsFollowEnumeration()
{
    if (std::size(kFormLayout) != kFormItemCount) return false;
    for (std::size_t index = 0; index < std::size(kFormLayout); ++index) {
        if (static_cast<std::size_t>(kFormLayout[index].item) != index) return false;
    }
    return true;
}
static_assert(RowsFollowEnumeration(), "LayoutRowOf indexes the table by FormItem");

// ControlIdOf maps EntryNameCaption to 100 and TriggerServer to 119, so identifier 0 is never
// given to an element.
constexpr int kFirstControlId = 100;

}  // namespace

std::span<const LayoutRow> FormLayout()
{
    return kFormLayout;
}

// This direct index is valid for every FormItem because of the static_assert above.
const LayoutRow& LayoutRowOf(FormItem item)
{
    return kFormLayout[static_cast<std::size_t>(item)];
}

FormItem FieldItem(FormField field)
{
    switch (field) {
    case FormField::EntryName: return FormItem::EntryName;
    case FormField::UserName: return FormItem::UserName;
    case FormField::Password: return FormItem::Password;
    case FormField::ClientAddress: return FormItem::ClientAddress;
    case FormField::StartTime: return FormItem::StartTime;
    case FormField::TaskCode: return FormItem::TaskCode;
    case FormField::FinishTime: return FormItem::FinishTime;
    case FormField::ResultText: return FormItem::ResultText;
    }
    // Reached only for a value outside FormField's enumerators, since the switch covers each one.
    return FormItem::ResultText;
}

// Only the three buttons map to an element. Every other item gives nullopt and raises no click
// event.
std::optional<FormElement> ClickEventElement(FormItem item)
{
    switch (item) {
    case FormItem::ConnectButton: return FormElement::ConnectButton;
    case FormItem::DisconnectButton: return FormElement::DisconnectButton;
    case FormItem::ReconnectButton: return FormElement::ReconnectButton;
    default: return std::nullopt;
    }
}

int ControlIdOf(FormItem item)
{
    return kFirstControlId + static_cast<int>(item);
}

std::optional<FormItem> ItemOfControlId(int controlId)
{
    // Inverse of ControlIdOf: 100 gives index 0, which is EntryNameCaption. The values 99, 120 and
    // 0 fall outside 0..19 and give nullopt.
    const int index = controlId - kFirstControlId;
    if (index < 0 || index >= static_cast<int>(kFormItemCount)) return std::nullopt;
    return static_cast<FormItem>(index);
}

// On a 1920 by 1080 screen the origin is (1595/2, 710/2) = (797, 355). On a 300-wide screen the
// left is -25/2 = -12.
WindowOrigin CentredOrigin(int screenWidth, int screenHeight)
{
    // Integer division truncates toward zero, negative quotients included.
    return {(screenWidth - kWindowWidth) / 2, (screenHeight - kWindowHeight) / 2};
}

int FieldHeight(int tableHeight, int lineHeight, int edgeThickness)
{
    // With a table height of 20, a line of 16 and an edge of 2, the result is max(20, 20) = 20.
    // With an 18-pixel line it is max(20, 22) = 22.
    return std::max(tableHeight, lineHeight + 2 * edgeThickness);
}
