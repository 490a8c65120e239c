#include "platform/ui_gtk/accessibility.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "platform/ui/accessibility.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

// ---------------------------------------------------------------------------------------
// GObject types (C linkage style names, as GObject's macros build them)

namespace {

using inkpopup::win::HWND;

struct InkSurfaceArea {
    GtkDrawingArea parent;
    HWND topLevel;
};
struct InkSurfaceAreaClass {
    GtkDrawingAreaClass parent_class;
};

struct InkSurfaceAccessible {
    GtkWidgetAccessible parent;
    std::map<HWND, AtkObject*>* controls;  // one object per control seen, kept while it lives
};
struct InkSurfaceAccessibleClass {
    GtkWidgetAccessibleClass parent_class;
};

struct InkControlAccessible {
    AtkObject parent;
    HWND control;
    std::string* name;         // the texts handed out stay valid until the next ask
    std::string* description;
};
struct InkControlAccessibleClass {
    AtkObjectClass parent_class;
};

struct InkGaugeAccessible {
    InkControlAccessible parent;
};
struct InkGaugeAccessibleClass {
    InkControlAccessibleClass parent_class;
};

GType ink_surface_area_get_type();
GType ink_surface_accessible_get_type();
GType ink_control_accessible_get_type();
GType ink_gauge_accessible_get_type();

void ink_control_component_init(AtkComponentIface* iface);
void ink_control_action_init(AtkActionIface* iface);
void ink_gauge_value_init(AtkValueIface* iface);

G_DEFINE_TYPE(InkSurfaceArea, ink_surface_area, GTK_TYPE_DRAWING_AREA)
G_DEFINE_TYPE(InkSurfaceAccessible, ink_surface_accessible, GTK_TYPE_WIDGET_ACCESSIBLE)
G_DEFINE_TYPE_WITH_CODE(InkControlAccessible, ink_control_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, ink_control_component_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, ink_control_action_init))
G_DEFINE_TYPE_WITH_CODE(InkGaugeAccessible, ink_gauge_accessible, ink_control_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, ink_gauge_value_init))

namespace win = inkpopup::win;
namespace text = inkpopup::text;

InkControlAccessible* AsControl(gpointer p) {
    return G_TYPE_CHECK_INSTANCE_TYPE(p, ink_control_accessible_get_type()) ? static_cast<InkControlAccessible*>(p)
                                                                              : nullptr;
}

win::AccessibleInfo Describe(gpointer p) {
    InkControlAccessible* self = AsControl(p);
    return self && win::IsWindow(self->control) ? win::DescribeAccessible(self->control) : win::AccessibleInfo{};
}

HWND TopLevelOfArea(GtkWidget* area) {
    return area && G_TYPE_CHECK_INSTANCE_TYPE(area, ink_surface_area_get_type())
               ? reinterpret_cast<InkSurfaceArea*>(area)->topLevel
               : nullptr;
}

HWND TopLevelOfSurfaceAccessible(AtkObject* obj) {
    return TopLevelOfArea(gtk_accessible_get_widget(GTK_ACCESSIBLE(obj)));
}

// ---- the drawing area -------------------------------------------------------------------

void ink_surface_area_init(InkSurfaceArea* self) { self->topLevel = nullptr; }

void ink_surface_area_class_init(InkSurfaceAreaClass* klass) {
    GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
    gtk_widget_class_set_accessible_type(widget, ink_surface_accessible_get_type());
    gtk_widget_class_set_accessible_role(widget, ATK_ROLE_PANEL);
}

// ---- the area's accessible: the controls as children ------------------------------------

AtkObject* ControlObject(AtkObject* surface, HWND control);

std::vector<HWND> Controls(AtkObject* surface) {
    HWND top = TopLevelOfSurfaceAccessible(surface);
    return top ? win::AccessibleChildren(top) : std::vector<HWND>{};
}

// Objects of controls that are gone are told so and let go.
void Prune(InkSurfaceAccessible* self) {
    for (auto it = self->controls->begin(); it != self->controls->end();) {
        if (win::IsWindow(it->first)) {
            ++it;
            continue;
        }
        atk_object_notify_state_change(it->second, ATK_STATE_DEFUNCT, TRUE);
        g_object_unref(it->second);
        it = self->controls->erase(it);
    }
}

constexpr char kAskedKey[] = "inkpopup-accessible-asked";

// Once a reader has asked for the controls, their changes are announced; before that
// nothing is made or worked out for them.
void NoteAsked(AtkObject* surface) {
    if (GtkWidget* area = gtk_accessible_get_widget(GTK_ACCESSIBLE(surface)))
        g_object_set_data(G_OBJECT(area), kAskedKey, surface);
}

gint SurfaceChildCount(AtkObject* obj) {
    NoteAsked(obj);
    return static_cast<gint>(Controls(obj).size());
}

AtkObject* SurfaceRefChild(AtkObject* obj, gint i) {
    NoteAsked(obj);
    const std::vector<HWND> controls = Controls(obj);
    if (i < 0 || static_cast<size_t>(i) >= controls.size()) return nullptr;
    AtkObject* child = ControlObject(obj, controls[static_cast<size_t>(i)]);
    return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

void SurfaceFinalize(GObject* obj) {
    auto* self = reinterpret_cast<InkSurfaceAccessible*>(obj);
    for (auto& [hwnd, child] : *self->controls) g_object_unref(child);
    delete self->controls;
    G_OBJECT_CLASS(ink_surface_accessible_parent_class)->finalize(obj);
}

void ink_surface_accessible_init(InkSurfaceAccessible* self) { self->controls = new std::map<HWND, AtkObject*>; }

void ink_surface_accessible_class_init(InkSurfaceAccessibleClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = SurfaceFinalize;
    ATK_OBJECT_CLASS(klass)->get_n_children = SurfaceChildCount;
    ATK_OBJECT_CLASS(klass)->ref_child = SurfaceRefChild;
}

AtkObject* ControlObject(AtkObject* surface, HWND control) {
    auto* self = reinterpret_cast<InkSurfaceAccessible*>(surface);
    Prune(self);
    auto it = self->controls->find(control);
    if (it != self->controls->end()) return it->second;
    const bool gauge = win::DescribeAccessible(control).role == win::AccessibleRole::ProgressBar;
    auto* child = static_cast<InkControlAccessible*>(
        g_object_new(gauge ? ink_gauge_accessible_get_type() : ink_control_accessible_get_type(), nullptr));
    child->control = control;
    atk_object_set_parent(ATK_OBJECT(child), surface);
    (*self->controls)[control] = ATK_OBJECT(child);
    return ATK_OBJECT(child);
}

// ---- one control ------------------------------------------------------------------------

AtkRole RoleOf(win::AccessibleRole role) {
    switch (role) {
        case win::AccessibleRole::PushButton: return ATK_ROLE_PUSH_BUTTON;
        case win::AccessibleRole::CheckBox: return ATK_ROLE_CHECK_BOX;
        case win::AccessibleRole::RadioButton: return ATK_ROLE_RADIO_BUTTON;
        case win::AccessibleRole::Label: return ATK_ROLE_LABEL;
        case win::AccessibleRole::Link: return ATK_ROLE_LINK;
        case win::AccessibleRole::ProgressBar: return ATK_ROLE_PROGRESS_BAR;
        case win::AccessibleRole::Grouping: return ATK_ROLE_GROUPING;
        case win::AccessibleRole::Picture: return ATK_ROLE_IMAGE;
        case win::AccessibleRole::None: break;
    }
    return ATK_ROLE_UNKNOWN;
}

const gchar* ControlName(AtkObject* obj) {
    InkControlAccessible* self = AsControl(obj);
    if (!self) return nullptr;
    *self->name = text::ToUtf8(Describe(obj).name);
    return self->name->c_str();
}

const gchar* ControlDescription(AtkObject* obj) {
    InkControlAccessible* self = AsControl(obj);
    if (!self) return nullptr;
    *self->description = text::ToUtf8(Describe(obj).description);
    return self->description->c_str();
}

AtkRole ControlRole(AtkObject* obj) { return RoleOf(Describe(obj).role); }

gint ControlIndex(AtkObject* obj) {
    InkControlAccessible* self = AsControl(obj);
    AtkObject* parent = atk_object_get_parent(obj);
    if (!self || !parent) return -1;
    const std::vector<HWND> controls = Controls(parent);
    auto it = std::find(controls.begin(), controls.end(), self->control);
    return it == controls.end() ? -1 : static_cast<gint>(it - controls.begin());
}

AtkStateSet* ControlStates(AtkObject* obj) {
    AtkStateSet* set = atk_state_set_new();
    InkControlAccessible* self = AsControl(obj);
    if (!self || !win::IsWindow(self->control)) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    const win::AccessibleInfo info = win::DescribeAccessible(self->control);
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    if (win::IsWindowVisible(win::GetAncestor(self->control, win::GA_ROOT))) atk_state_set_add_state(set, ATK_STATE_SHOWING);
    if (info.enabled) {
        atk_state_set_add_state(set, ATK_STATE_ENABLED);
        atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
    }
    if (info.focusable) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
    if (info.focused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    if (info.checkable) atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
    if (info.checked) atk_state_set_add_state(set, ATK_STATE_CHECKED);
    if (info.isDefault) atk_state_set_add_state(set, ATK_STATE_DEFAULT);
    if (info.role == win::AccessibleRole::Label || info.role == win::AccessibleRole::Link) {
        atk_state_set_add_state(set, ATK_STATE_MULTI_LINE);
    }
    return set;
}

void ControlFinalize(GObject* obj) {
    auto* self = reinterpret_cast<InkControlAccessible*>(obj);
    delete self->name;
    delete self->description;
    G_OBJECT_CLASS(ink_control_accessible_parent_class)->finalize(obj);
}

void ink_control_accessible_init(InkControlAccessible* self) {
    self->control = nullptr;
    self->name = new std::string;
    self->description = new std::string;
}

void ink_control_accessible_class_init(InkControlAccessibleClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = ControlFinalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = ControlName;
    atk->get_description = ControlDescription;
    atk->get_role = ControlRole;
    atk->get_index_in_parent = ControlIndex;
    atk->ref_state_set = ControlStates;
}

// Where the control is: its place in the surface, which the drawing area shows at its
// own place on the screen.
void ControlExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
    *x = *y = *width = *height = 0;
    InkControlAccessible* self = AsControl(component);
    AtkObject* parent = self ? atk_object_get_parent(ATK_OBJECT(self)) : nullptr;
    GtkWidget* area = parent ? gtk_accessible_get_widget(GTK_ACCESSIBLE(parent)) : nullptr;
    HWND top = TopLevelOfArea(area);
    win::RECT control{}, whole{};
    if (!top || !win::GetWindowRect(self->control, &control) || !win::GetWindowRect(top, &whole)) return;
    gint originX = 0, originY = 0;
    if (coords == ATK_XY_WINDOW)
        gtk_widget_translate_coordinates(area, gtk_widget_get_toplevel(area), 0, 0, &originX, &originY);
    else if (GdkWindow* gdk = gtk_widget_get_window(area))
        gdk_window_get_origin(gdk, &originX, &originY);
    *x = originX + (control.left - whole.left);
    *y = originY + (control.top - whole.top);
    *width = control.right - control.left;
    *height = control.bottom - control.top;
}

gboolean ControlGrabFocus(AtkComponent* component) {
    InkControlAccessible* self = AsControl(component);
    if (!self || !Describe(component).focusable) return FALSE;
    win::SetFocus(self->control);
    return win::GetFocus() == self->control;
}

void ink_control_component_init(AtkComponentIface* iface) {
    iface->get_extents = ControlExtents;
    iface->grab_focus = ControlGrabFocus;
}

gint ActionCount(AtkAction* action) { return Describe(action).action.empty() ? 0 : 1; }

gboolean ActionDo(AtkAction* action, gint i) {
    InkControlAccessible* self = AsControl(action);
    return self && i == 0 && win::DoAccessibleAction(self->control) ? TRUE : FALSE;
}

const gchar* ActionName(AtkAction* action, gint i) {
    if (i != 0) return nullptr;
    // Static names: the two actions there are.
    return Describe(action).action == u"activate" ? "activate" : (ActionCount(action) ? "press" : nullptr);
}

const gchar* ActionKeyBinding(AtkAction* action, gint i) {
    InkControlAccessible* self = AsControl(action);
    if (!self || i != 0) return nullptr;
    // The mnemonic of the caption: Alt and the underlined letter.
    const char16_t letter = win::MnemonicOf(win::GetWindowTextString(self->control));
    if (!letter) return nullptr;
    static thread_local std::string binding;
    binding = "<Alt>" + text::ToUtf8(std::u16string(1, letter));
    return binding.c_str();
}

void ink_control_action_init(AtkActionIface* iface) {
    iface->get_n_actions = ActionCount;
    iface->do_action = ActionDo;
    iface->get_name = ActionName;
    iface->get_keybinding = ActionKeyBinding;
}

// ---- a gauge: a progress bar with its level ---------------------------------------------

win::AccessibleValue GaugeValue(AtkValue* value) { return Describe(value).value.value_or(win::AccessibleValue{}); }

// No text of its own: readers say a level from the value and the range (and the bridge
// would not free a text handed to it).
void GaugeValueAndText(AtkValue* value, gdouble* current, gchar** textOut) {
    if (current) *current = GaugeValue(value).current;
    if (textOut) *textOut = nullptr;
}

AtkRange* GaugeRange(AtkValue* value) {
    const win::AccessibleValue v = GaugeValue(value);
    return atk_range_new(v.minimum, v.maximum, nullptr);
}

void SetDouble(GValue* out, double v) {
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, v);
}
// The older entry points, still asked by some readers.
void GaugeCurrent(AtkValue* value, GValue* out) { SetDouble(out, GaugeValue(value).current); }
void GaugeMinimum(AtkValue* value, GValue* out) { SetDouble(out, GaugeValue(value).minimum); }
void GaugeMaximum(AtkValue* value, GValue* out) { SetDouble(out, GaugeValue(value).maximum); }

void ink_gauge_value_init(AtkValueIface* iface) {
    iface->get_value_and_text = GaugeValueAndText;
    iface->get_range = GaugeRange;
    iface->get_current_value = GaugeCurrent;
    iface->get_minimum_value = GaugeMinimum;
    iface->get_maximum_value = GaugeMaximum;
}

void ink_gauge_accessible_init(InkGaugeAccessible*) {}
void ink_gauge_accessible_class_init(InkGaugeAccessibleClass*) {}

// The object a reader already knows for the control; null when none has asked.
AtkObject* KnownObject(GtkWidget* area, HWND control) {
    if (!TopLevelOfArea(area) || !control) return nullptr;
    auto* surface = static_cast<InkSurfaceAccessible*>(g_object_get_data(G_OBJECT(area), kAskedKey));
    if (!surface) return nullptr;
    auto it = surface->controls->find(control);
    return it == surface->controls->end() ? nullptr : it->second;
}

}  // namespace

namespace inkpopup::platform::ui_gtk {

GtkWidget* NewSurfaceArea(win::HWND topLevel) {
    auto* area = static_cast<InkSurfaceArea*>(g_object_new(ink_surface_area_get_type(), nullptr));
    area->topLevel = topLevel;
    return GTK_WIDGET(area);
}

void AnnounceFocus(GtkWidget* area, win::HWND focus) {
    static thread_local AtkObject* s_focused = nullptr;  // weakly held: only compared
    AtkObject* now = KnownObject(area, focus);
    if (s_focused && s_focused != now) {
        // The previous object may be gone with its window: only one still kept is told.
        auto* self = static_cast<InkSurfaceAccessible*>(g_object_get_data(G_OBJECT(area), kAskedKey));
        if (self)
            for (auto& [hwnd, obj] : *self->controls)
                if (obj == s_focused) atk_object_notify_state_change(obj, ATK_STATE_FOCUSED, FALSE);
    }
    if (now) atk_object_notify_state_change(now, ATK_STATE_FOCUSED, TRUE);
    s_focused = now;
}

void AnnounceControlChange(GtkWidget* area, win::HWND control) {
    AtkObject* obj = KnownObject(area, control);
    if (!obj) return;
    const win::AccessibleInfo info = win::DescribeAccessible(control);
    g_object_notify(G_OBJECT(obj), "accessible-name");
    atk_object_notify_state_change(obj, ATK_STATE_CHECKED, info.checked);
    atk_object_notify_state_change(obj, ATK_STATE_ENABLED, info.enabled);
    atk_object_notify_state_change(obj, ATK_STATE_SENSITIVE, info.enabled);
    if (info.value && ATK_IS_VALUE(obj)) g_signal_emit_by_name(obj, "value-changed", info.value->current, nullptr);
}

}  // namespace inkpopup::platform::ui_gtk
