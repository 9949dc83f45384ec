// The main window's description: the window's own measures and one constant
// row per element, from which the window and its elements are built.
#pragma once

#include "app/event_table.h"
#include "form/dial_form.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

enum class ElementKind {
    Caption,
    TextField,
    PushButton,
    Listener,
};

// Every element of the window, in the order of the layout table.
enum class FormItem {
    EntryNameCaption,
    EntryName,
    UserNameCaption,
    UserName,
    PasswordCaption,
    Password,
    ClientAddressCaption,
    ClientAddress,
    StartTimeCaption,
    StartTime,
    TaskCodeCaption,
    TaskCode,
    FinishTimeCaption,
    FinishTime,
    ResultTextCaption,
    ResultText,
    ConnectButton,
    DisconnectButton,
    ReconnectButton,
    TriggerServer,
};

inline constexpr std::size_t kFormItemCount = static_cast<std::size_t>(FormItem::TriggerServer) + 1;

// Positions are unscaled pixels from the top-left corner of the client area.
struct LayoutRow {
    std::u16string_view formName;
    FormItem item;
    ElementKind kind;
    int left;
    int top;
    int width;
    int height;
    std::u16string_view startText;
};

inline constexpr std::u16string_view kWindowCaption = u"拨号服务端";
// Outer size, frame and title bar included.
inline constexpr int kWindowWidth = 325;
inline constexpr int kWindowHeight = 370;

// The layout table, one row per FormItem in the enumeration's order.
std::span<const LayoutRow> FormLayout();

const LayoutRow& LayoutRowOf(FormItem item);

FormItem FieldItem(FormField field);

// The element whose click event the event table binds, for the buttons.
std::optional<FormElement> ClickEventElement(FormItem item);

// Window identifiers of the elements; 0 is never used, so a control that
// reports identifier 0 is not one of ours.
int ControlIdOf(FormItem item);
std::optional<FormItem> ItemOfControlId(int controlId);

struct WindowOrigin {
    int left;
    int top;
};

// The window centred on a screen of the given full size; on a screen smaller
// than the window the origin is negative. Halves are truncated toward zero.
WindowOrigin CentredOrigin(int screenWidth, int screenHeight);

// A field's built height: the table's height, raised to one text line plus
// the sunken edge above and below when the font needs more.
int FieldHeight(int tableHeight, int lineHeight, int edgeThickness);
