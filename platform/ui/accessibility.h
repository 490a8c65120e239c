// What the window system tells an accessibility layer (a screen reader's view) about the
// controls it draws itself: each control's role, name, states, value and its one action,
// in reading order. Standard controls describe themselves from their class, style and
// text; a control the system cannot understand (an owner-drawn text, a custom gauge) is
// annotated by its owner, the way a program annotates an owner-drawn control on Windows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace inkpopup::win {

enum class AccessibleRole {
    None,  // not shown to the accessibility layer (frames, rectangles, empty windows)
    PushButton,
    CheckBox,
    RadioButton,
    Label,
    Link,
    ProgressBar,
    Grouping,
    Picture,
};

struct AccessibleValue {
    double minimum = 0;
    double maximum = 100;
    double current = 0;
    bool operator==(const AccessibleValue&) const = default;
};

struct AccessibleInfo {
    AccessibleRole role = AccessibleRole::None;
    std::u16string name;
    std::u16string description;
    bool enabled = true;
    bool focusable = false;
    bool focused = false;
    bool checkable = false;
    bool checked = false;
    bool isDefault = false;
    std::optional<AccessibleValue> value;
    RECT screen{};           // the control's rectangle on the screen
    std::u16string action;   // the name of its action; empty: none
};

// What the owner of a control says about it; unset fields keep what the window system
// works out itself.
struct AccessibleAnnotation {
    std::optional<AccessibleRole> role;
    std::optional<std::u16string> name;
    std::optional<std::u16string> description;
    std::optional<AccessibleValue> value;
};

// Replaces the control's annotation (and tells the presenter, so the change is announced).
void SetAccessibleAnnotation(HWND control, const AccessibleAnnotation& annotation);

// The control as the accessibility layer sees it.
AccessibleInfo DescribeAccessible(HWND control);

// The controls of a top-level window that are shown to the accessibility layer (texts
// with nothing to read left out), in reading order: template order, with each text that names another control (a gauge's
// name and code below it) right after the control it names.
std::vector<HWND> AccessibleChildren(HWND topLevel);

// How controls refer to each other for a reader: a text that names a control (the label
// before a control without a caption, or the text below a gauge) and the control it names,
// a text that describes one, and the radio buttons that form one choice.
enum class AccessibleRelation { LabelledBy, LabelFor, DescribedBy, DescriptionFor, MemberOf };
struct AccessibleLink {
    AccessibleRelation relation;
    std::vector<HWND> targets;
    bool operator==(const AccessibleLink&) const = default;
};
std::vector<AccessibleLink> AccessibleRelations(HWND control);

// The group box a control lies in, which a reader shows as the control's parent (the
// smallest shown group box of its window around its rectangle); null: the window itself.
HWND AccessibleContainer(HWND control);

// A top-level window as a reader announces it: a captioned window is a dialog; one whose
// reading starts with a text of its own (the message line, naming no control) is an alert,
// described by that text, as a message box is.
struct AccessibleWindowInfo {
    bool dialog = false;
    bool alert = false;
    HWND message = nullptr;
    std::u16string description;
};
AccessibleWindowInfo DescribeAccessibleWindow(HWND topLevel);

// Carries out the control's action as a user's click would (posted, so the caller does
// not wait for what the click starts). false when it has none.
bool DoAccessibleAction(HWND control);

// A caption's text as read aloud: '&' before a letter dropped, "&&" as one '&'.
std::u16string WithoutMnemonic(const std::u16string& caption);
// The letter after a single '&' of a caption (its mnemonic), lower-cased; 0 without one.
char16_t MnemonicOf(const std::u16string& caption);

}  // namespace inkpopup::win
