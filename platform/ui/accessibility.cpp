// The accessibility description of the window system's own controls.
#include "platform/ui/accessibility.h"

#include <algorithm>
#include <cwctype>
#include <memory>
#include <tuple>

#include "platform/ui/internal.h"

namespace inkpopup::win {

using detail::Find;
using detail::S;
using Lock = std::lock_guard<std::recursive_mutex>;

namespace {

std::u16string ClassOf(HWND h) {
    char16_t name[64] = {};
    GetClassNameW(h, name, 64);
    return name;
}

std::shared_ptr<const AccessibleAnnotation> AnnotationOf(HWND h) {
    Lock lock(S().lock);
    auto w = Find(h);
    return w ? w->a11y : nullptr;
}

// What the class and style make of a control.
AccessibleRole InferredRole(HWND h) {
    const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    const std::u16string cls = ClassOf(h);
    if (cls == u"Button") {
        switch (style & BS_TYPEMASK) {
            case BS_CHECKBOX:
            case BS_AUTOCHECKBOX:
            case BS_3STATE:
            case BS_AUTO3STATE: return AccessibleRole::CheckBox;
            case BS_RADIOBUTTON:
            case BS_AUTORADIOBUTTON: return AccessibleRole::RadioButton;
            case BS_GROUPBOX: return AccessibleRole::Grouping;
            default: return AccessibleRole::PushButton;
        }
    }
    if (cls == u"Static") {
        switch (style & SS_TYPEMASK) {
            case SS_BITMAP:
            case SS_ICON: return AccessibleRole::Picture;
            case SS_LEFT:
            case SS_CENTER:
            case SS_RIGHT:
            case SS_SIMPLE:
            case SS_LEFTNOWORDWRAP:
            case SS_OWNERDRAW:
                // A text that answers clicks is a link.
                return (style & SS_NOTIFY) ? AccessibleRole::Link : AccessibleRole::Label;
            default: return AccessibleRole::None;  // rectangles, frames, etched lines
        }
    }
    return AccessibleRole::None;  // other classes say what they are with an annotation
}

AccessibleRole RoleOf(HWND h) {
    auto a = AnnotationOf(h);
    if (a && a->role) return *a->role;
    return InferredRole(h);
}

std::u16string OwnName(HWND h) {
    auto a = AnnotationOf(h);
    if (a && a->name) return *a->name;
    const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    std::u16string text = GetWindowTextString(h);
    if (ClassOf(h) == u"Static" && (style & SS_NOPREFIX)) return text;
    return WithoutMnemonic(text);
}

// Shown in its window (whether the window itself is on screen is the window's state);
// a window holding a native widget is represented by that widget's own tree.
bool Shown(HWND h) {
    Lock lock(S().lock);
    auto w = Find(h);
    return w && (w->style & WS_VISIBLE) && !w->native;
}

RECT RectInParent(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    HWND parent = GetAncestor(h, GA_PARENT);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(parent, &a);
    ScreenToClient(parent, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

bool IsText(HWND h) {
    const AccessibleRole role = RoleOf(h);
    return role == AccessibleRole::Label && Shown(h) && !OwnName(h).empty();
}

// The text right below a control that spans its middle: how a gauge or a picture
// without a caption of its own is named.
HWND TextBelow(HWND control, const std::vector<HWND>& siblings) {
    const RECT c = RectInParent(control);
    const LONG middle = (c.left + c.right) / 2;
    HWND best = nullptr;
    LONG bestTop = 0;
    for (HWND s : siblings) {
        if (s == control || !IsText(s)) continue;
        const RECT r = RectInParent(s);
        const LONG height = std::max<LONG>(1, r.bottom - r.top);
        if (r.left > middle || r.right <= middle) continue;
        if (r.top < c.bottom - 1 || r.top > c.bottom + 2 * height) continue;
        if (!best || r.top < bestTop) {
            best = s;
            bestTop = r.top;
        }
    }
    return best;
}

std::vector<HWND> ChildrenOf(HWND parent) {
    std::vector<HWND> v;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) v.push_back(c);
    return v;
}

// A control without a caption that a label right before it names (the usual dialog
// layout: "Level:" then the gauge); a picture or a group box is never named that way.
bool TakesLabelBefore(AccessibleRole role) {
    return role == AccessibleRole::PushButton || role == AccessibleRole::CheckBox ||
           role == AccessibleRole::RadioButton || role == AccessibleRole::ProgressBar;
}

bool MayBeNamedByText(HWND control) {
    const AccessibleRole role = RoleOf(control);
    return role != AccessibleRole::Label && role != AccessibleRole::Link && role != AccessibleRole::None &&
           OwnName(control).empty();
}

// The texts below a control without a name of its own: its name, then its description.
std::pair<HWND, HWND> TextsBelow(HWND control, const std::vector<HWND>& siblings) {
    if (!MayBeNamedByText(control)) return {nullptr, nullptr};
    HWND name = TextBelow(control, siblings);
    HWND description = name ? TextBelow(name, siblings) : nullptr;
    return {name, description};
}

// A label names the control after it when it sits where labels do: on the control's row
// to its left ("Waste pad [gauge]"), or anywhere with a closing colon ("Waste pad:" above
// it). A message line above a control is no label.
bool PlacedAsLabelOf(HWND label, HWND control) {
    const RECT l = RectInParent(label), c = RectInParent(control);
    const LONG middle = (c.top + c.bottom) / 2;
    if (l.right <= c.left + 2 && l.top <= middle && middle < l.bottom) return true;
    std::u16string text = OwnName(label);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\u00a0')) text.pop_back();
    return !text.empty() && (text.back() == u':' || text.back() == u'\uff1a');
}

// The shown control before `control` in its window's order, when it is a text placed as
// its label that names no other control from above.
HWND LabelBefore(HWND control, const std::vector<HWND>& siblings) {
    auto it = std::find(siblings.begin(), siblings.end(), control);
    while (it != siblings.begin()) {
        --it;
        if (!Shown(*it) || RoleOf(*it) == AccessibleRole::None) continue;  // frames, hidden controls
        if (!IsText(*it) || !PlacedAsLabelOf(*it, control)) return nullptr;
        for (HWND other : siblings) {
            if (other == control || !Shown(other)) continue;
            auto [name, description] = TextsBelow(other, siblings);
            if (name == *it || description == *it) return nullptr;
        }
        return *it;
    }
    return nullptr;
}

// Where a control without a name of its own takes its name and description from.
struct Naming {
    HWND name = nullptr;
    HWND description = nullptr;
    bool below = false;  // texts below the control: read after it
};

Naming NamingOf(HWND control, const std::vector<HWND>& siblings) {
    Naming n;
    if (!MayBeNamedByText(control)) return n;
    std::tie(n.name, n.description) = TextsBelow(control, siblings);
    n.below = n.name != nullptr;
    if (!n.name && TakesLabelBefore(RoleOf(control))) n.name = LabelBefore(control, siblings);
    return n;
}

Naming NamingOf(HWND control) { return NamingOf(control, ChildrenOf(GetAncestor(control, GA_PARENT))); }

// The radio buttons of the choice `radio` belongs to: from the control that starts its
// group (WS_GROUP) to the next one.
std::vector<HWND> RadioGroup(HWND radio) {
    const std::vector<HWND> siblings = ChildrenOf(GetAncestor(radio, GA_PARENT));
    auto self = std::find(siblings.begin(), siblings.end(), radio);
    if (self == siblings.end()) return {};
    auto starts = [](HWND h) { return (static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)) & WS_GROUP) != 0; };
    auto first = self;
    while (first != siblings.begin() && !starts(*first)) --first;
    std::vector<HWND> members;
    for (auto it = first; it != siblings.end(); ++it) {
        if (it != first && starts(*it)) break;
        if (Shown(*it) && RoleOf(*it) == AccessibleRole::RadioButton) members.push_back(*it);
    }
    return members;
}

LONG Area(const RECT& r) { return (r.right - r.left) * (r.bottom - r.top); }

}  // namespace

char16_t MnemonicOf(const std::u16string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        return static_cast<char16_t>(std::towlower(static_cast<wint_t>(text[i + 1])));
    }
    return 0;
}

std::u16string WithoutMnemonic(const std::u16string& caption) {
    std::u16string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
        else if (caption[i] == u'&') continue;
        out.push_back(caption[i]);
    }
    return out;
}

void SetAccessibleAnnotation(HWND control, const AccessibleAnnotation& annotation) {
    {
        Lock lock(S().lock);
        auto w = Find(control);
        if (!w) return;
        w->a11y = std::make_shared<const AccessibleAnnotation>(annotation);
    }
    CurrentPresenter().ControlChanged(control);
}

AccessibleInfo DescribeAccessible(HWND h) {
    AccessibleInfo info;
    if (!IsWindow(h)) return info;
    info.role = RoleOf(h);
    info.name = OwnName(h);
    auto a = AnnotationOf(h);
    if (a && a->description) info.description = *a->description;
    if (info.name.empty() || (!a || !a->description)) {
        const Naming naming = NamingOf(h);
        if (info.name.empty() && naming.name) info.name = OwnName(naming.name);
        if (info.description.empty() && naming.description) info.description = OwnName(naming.description);
    }
    info.enabled = IsWindowEnabled(h) != FALSE;
    HWND top = GetAncestor(h, GA_ROOT);
    info.focused = GetFocus() == h && GetActiveWindow() == top;
    GetWindowRect(h, &info.screen);
    if (a && a->value) info.value = a->value;
    const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    switch (info.role) {
        case AccessibleRole::PushButton:
            info.focusable = true;
            info.action = u"press";
            if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) info.isDefault = true;
            break;
        case AccessibleRole::CheckBox:
        case AccessibleRole::RadioButton:
            info.focusable = true;
            info.checkable = true;
            info.checked = SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED;
            info.action = u"press";
            break;
        case AccessibleRole::Link: info.action = u"activate"; break;
        default: break;
    }
    if (info.role == AccessibleRole::PushButton && !info.isDefault) {
        // The dialog's default button, also when it is owner-drawn.
        HWND parent = GetAncestor(h, GA_PARENT);
        const LRESULT def = SendMessageW(parent, DM_GETDEFID, 0, 0);
        if (HIWORD(static_cast<uintptr_t>(def)) == DC_HASDEFID && LOWORD(static_cast<uintptr_t>(def)) == GetDlgCtrlID(h))
            info.isDefault = true;
    }
    return info;
}

std::vector<HWND> AccessibleChildren(HWND topLevel) {
    std::vector<HWND> shown;
    for (HWND c : ChildrenOf(topLevel)) {
        if (!Shown(c) || RoleOf(c) == AccessibleRole::None) continue;
        // A text with nothing to read (an owner-drawn picture without a name) is left out.
        if (RoleOf(c) == AccessibleRole::Label && OwnName(c).empty()) continue;
        shown.push_back(c);
    }
    // Texts below another control that name it are read right after it.
    std::vector<std::pair<HWND, std::pair<HWND, HWND>>> naming;
    std::vector<HWND> taken;
    const std::vector<HWND> siblings = ChildrenOf(topLevel);
    for (HWND c : shown) {
        auto texts = TextsBelow(c, siblings);
        if (texts.first) taken.push_back(texts.first);
        if (texts.second) taken.push_back(texts.second);
        naming.emplace_back(c, texts);
    }
    std::vector<HWND> order;
    for (auto& [c, texts] : naming) {
        if (std::find(taken.begin(), taken.end(), c) != taken.end()) continue;
        order.push_back(c);
        for (HWND t : {texts.first, texts.second})
            if (t && std::find(order.begin(), order.end(), t) == order.end()) order.push_back(t);
    }
    return order;
}

std::vector<AccessibleLink> AccessibleRelations(HWND h) {
    std::vector<AccessibleLink> links;
    if (!IsWindow(h) || GetAncestor(h, GA_PARENT) == GetDesktopWindow()) return links;
    const std::vector<HWND> siblings = ChildrenOf(GetAncestor(h, GA_PARENT));
    const Naming naming = NamingOf(h, siblings);
    if (naming.name) links.push_back({AccessibleRelation::LabelledBy, {naming.name}});
    if (naming.description) links.push_back({AccessibleRelation::DescribedBy, {naming.description}});
    if (IsText(h)) {
        AccessibleLink labelFor{AccessibleRelation::LabelFor, {}};
        AccessibleLink descriptionFor{AccessibleRelation::DescriptionFor, {}};
        for (HWND other : siblings) {
            if (other == h || !Shown(other)) continue;
            const Naming n = NamingOf(other, siblings);
            if (n.name == h) labelFor.targets.push_back(other);
            if (n.description == h) descriptionFor.targets.push_back(other);
        }
        if (!labelFor.targets.empty()) links.push_back(labelFor);
        if (!descriptionFor.targets.empty()) links.push_back(descriptionFor);
    }
    if (RoleOf(h) == AccessibleRole::RadioButton) {
        // As a toolkit's radio buttons do, each names the whole choice, itself included.
        std::vector<HWND> members = RadioGroup(h);
        if (members.size() > 1) links.push_back({AccessibleRelation::MemberOf, std::move(members)});
    }
    return links;
}

HWND AccessibleContainer(HWND h) {
    HWND parent = GetAncestor(h, GA_PARENT);
    if (!IsWindow(h) || !parent || parent == GetDesktopWindow()) return nullptr;
    const RECT c = RectInParent(h);
    HWND best = nullptr;
    LONG bestArea = 0;
    for (HWND g : ChildrenOf(parent)) {
        if (g == h || !Shown(g) || RoleOf(g) != AccessibleRole::Grouping) continue;
        const RECT r = RectInParent(g);
        // Strictly larger, so two group boxes never hold each other.
        if (c.left < r.left || c.top < r.top || c.right > r.right || c.bottom > r.bottom || Area(r) <= Area(c)) continue;
        if (!best || Area(r) < bestArea) {
            best = g;
            bestArea = Area(r);
        }
    }
    return best;
}

AccessibleWindowInfo DescribeAccessibleWindow(HWND topLevel) {
    AccessibleWindowInfo info;
    if (!IsWindow(topLevel)) return info;
    info.dialog = (static_cast<DWORD>(GetWindowLongW(topLevel, GWL_STYLE)) & WS_CAPTION) != 0;
    for (HWND c : AccessibleChildren(topLevel)) {
        const AccessibleRole role = RoleOf(c);
        if (role == AccessibleRole::Picture) continue;  // a message box's icon comes before its text
        if (role == AccessibleRole::Label && !AccessibleContainer(c)) {
            const auto links = AccessibleRelations(c);
            if (links.empty()) info.message = c;
        }
        break;
    }
    if (info.message) info.description = OwnName(info.message);
    info.alert = info.dialog && info.message;
    return info;
}

bool DoAccessibleAction(HWND h) {
    const AccessibleInfo info = DescribeAccessible(h);
    if (info.action.empty() || !info.enabled) return false;
    if (info.role == AccessibleRole::Link) {
        // A link answers the press of the left button, as for a click.
        RECT r{};
        GetClientRect(h, &r);
        const LPARAM at = MAKELPARAM(static_cast<WORD>(r.right / 2), static_cast<WORD>(r.bottom / 2));
        PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(h, WM_LBUTTONUP, 0, at);
        return true;
    }
    return PostMessageW(h, BM_CLICK, 0, 0) != FALSE;
}

}  // namespace inkpopup::win
