/*
 * Presents the window-style controls shown in a GTK drawing area to screen readers as a tree of
 * ATK objects. The area's accessible makes an object per control on demand and keeps it in a map,
 * and these objects work out their answers from the live control at each ask. Nothing is announced
 * until a reader first asks for the surface's children; that moment records the tree as a
 * baseline. Later AnnounceChanges compares the controls with what was last told and emits the
 * differences, while AnnounceFocus moves the focused state between objects. Objects of destroyed
 * controls are marked defunct and dropped along the way.
 */
#include "platform/ui_gtk/accessibility.h"

#include <algorithm>
#include <map>
#include <optional>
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

// The GTK struct has to stay first, since GObject casts the same pointer between parent and
// derived types. The same holds for the other instance and class structs here.
struct InkSurfaceArea {
    GtkDrawingArea parent;
    // Null until NewSurfaceArea sets it; while it is null the area reports an empty tree.
    HWND topLevel;
};
struct InkSurfaceAreaClass {
    GtkDrawingAreaClass parent_class;
};

struct InkSurfaceAccessible {
    GtkWidgetAccessible parent;
    // The map owns one reference to each object, given up in Prune or SurfaceFinalize. Lookups
    // return borrowed pointers, so a caller that hands one out takes its own reference.
    std::map<HWND, AtkObject*>* controls;  // one object per control seen, kept while it lives
    // What readers were last told of the tree: the children of each container (null: the
    // surface itself); filled when a reader first asks.
    std::map<HWND, std::vector<HWND>>* reported;
    // Goes from FALSE to TRUE once, in NoteAsked, and is not reset.
    gboolean asked;
    gboolean refreshing;  // a refresh is under way
    gboolean again;       // and something changed meanwhile
};
struct InkSurfaceAccessibleClass {
    GtkWidgetAccessibleClass parent_class;
};

// What readers were last told of a control, so only what changes is announced.
struct Snapshot {
    std::u16string name;
    std::u16string description;
    bool enabled = false;
    bool checked = false;
    bool isDefault = false;
    bool visible = false;
    bool showing = false;
    // Empty for a control that has no level, which differs from a level of 0.
    std::optional<double> value;
};

// One control as a reader sees it. A reader may hold a reference longer than the control or the
// surface lives, so methods check both before using them.
struct InkControlAccessible {
    AtkObject parent;
    HWND control;
    AtkObject* surface;        // weakly held: the surface keeps the control objects
    std::string* name;         // the texts handed out stay valid until the next ask
    std::string* description;
    // Filled when the object is made and replaced after each round of announcements, so a fresh
    // object starts with nothing to announce.
    Snapshot* seen;
};
struct InkControlAccessibleClass {
    AtkObjectClass parent_class;
};

// A separate type because ATK value support is an interface of the type, not of an instance:
// giving it to plain controls would make buttons and labels claim a level too.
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

// Declared ahead because the type macros below take the addresses of these functions.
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

// Accepts gauges too, as their type derives from this one. Null or an object of another type gives
// null, and interface pointers such as AtkAction work because they point to the same instance.
InkControlAccessible* AsControl(gpointer p) {
    return G_TYPE_CHECK_INSTANCE_TYPE(p, ink_control_accessible_get_type()) ? static_cast<InkControlAccessible*>(p)
                                                                              : nullptr;
}

// Asks the control afresh at each call. A destroyed control gives a default description instead of
// a call on a dead handle, so callers need no check of their own.
win::AccessibleInfo Describe(gpointer p) {
    InkControlAccessible* self = AsControl(p);
    return self && win::IsWindow(self->control) ? win::DescribeAccessible(self->control) : win::AccessibleInfo{};
}

// Null for a null widget, for a widget that is not one of our areas, and for an area not yet tied
// to a window; callers treat the three alike.
HWND TopLevelOfArea(GtkWidget* area) {
    return area && G_TYPE_CHECK_INSTANCE_TYPE(area, ink_surface_area_get_type())
               ? reinterpret_cast<InkSurfaceArea*>(area)->topLevel
               : nullptr;
}

// An accessible can outlive its widget; GTK then gives a null widget and the result is null as
// well.
HWND TopLevelOfSurfaceAccessible(AtkObject* obj) {
    return TopLevelOfArea(gtk_accessible_get_widget(GTK_ACCESSIBLE(obj)));
}

// ---- the drawing area -------------------------------------------------------------------

void ink_surface_area_init(InkSurfaceArea* self) { self->topLevel = nullptr; }

// Makes GTK build our accessible when the area's accessible is first asked for, in place of the
// stock one without children.
void ink_surface_area_class_init(InkSurfaceAreaClass* klass) {
    GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
    gtk_widget_class_set_accessible_type(widget, ink_surface_accessible_get_type());
    gtk_widget_class_set_accessible_role(widget, ATK_ROLE_PANEL);
}

// ---- the area's accessible: the controls as children ------------------------------------

// The controls as readers see them: the children of the surface (key null) and of each
// group box, in reading order.
using Tree = std::map<HWND, std::vector<HWND>>;

// Splits the flat list of controls by container and keeps its order within each list. With A, G, B
// in the list and B inside group box G, the result is null: [A, G] and G: [B]. The null entry is
// made even when there are no controls, so that RefreshOnce has a surface list to compare.
Tree TreeOf(HWND top) {
    Tree tree;
    tree[nullptr];
    if (!top) return tree;
    for (HWND c : win::AccessibleChildren(top)) tree[win::AccessibleContainer(c)].push_back(c);
    return tree;
}

InkSurfaceAccessible* AsSurface(gpointer p) {
    return p && G_TYPE_CHECK_INSTANCE_TYPE(p, ink_surface_accessible_get_type()) ? static_cast<InkSurfaceAccessible*>(p)
                                                                                   : nullptr;
}

AtkObject* ControlObject(AtkObject* surface, HWND control);

// Built anew at each call, so counts, indexes and children follow the present state. A container
// with no controls gives an empty list; moving out of the tree is fine because it is local.
std::vector<HWND> ChildrenIn(AtkObject* surface, HWND container) {
    Tree tree = TreeOf(TopLevelOfSurfaceAccessible(surface));
    return std::move(tree[container]);
}

// Objects of controls that are gone are told so and let go.
void Prune(InkSurfaceAccessible* self) {
    for (auto it = self->controls->begin(); it != self->controls->end();) {
        if (win::IsWindow(it->first)) {
            ++it;
            continue;
        }
        // Told before the reference is dropped, while the object is sure to exist. A reader with
        // its own reference keeps the object, and ControlStates then answers defunct.
        atk_object_notify_state_change(it->second, ATK_STATE_DEFUNCT, TRUE);
        g_object_unref(it->second);
        it = self->controls->erase(it);
    }
}

// Key of the area's data that holds the surface accessible. It lets the announcing functions see
// whether a reader has asked without making GTK create an accessible.
constexpr char kAskedKey[] = "inkpopup-accessible-asked";

// Once a reader has asked for the controls, their changes are announced; before that
// nothing is made or worked out for them.
void NoteAsked(AtkObject* surface) {
    InkSurfaceAccessible* self = AsSurface(surface);
    if (!self || self->asked) return;
    // Set before the tree is worked out, so a call that comes back in from there returns at once.
    self->asked = TRUE;
    *self->reported = TreeOf(TopLevelOfSurfaceAccessible(surface));
    // Stored after the baseline is filled: until then AskedSurface gives null, and a change
    // reported from inside TreeOf is not compared with an empty list. The pointer is borrowed and
    // adds no reference.
    if (GtkWidget* area = gtk_accessible_get_widget(GTK_ACCESSIBLE(surface)))
        g_object_set_data(G_OBJECT(area), kAskedKey, surface);
}

// Counts the direct children alone; controls inside a group box are counted by the box's own
// object.
gint SurfaceChildCount(AtkObject* obj) {
    NoteAsked(obj);
    return static_cast<gint>(ChildrenIn(obj, nullptr).size());
}

// An index from an earlier count may be stale by now, so it is checked against a fresh list and
// gives null when out of range. The caller owns the returned reference.
AtkObject* SurfaceRefChild(AtkObject* obj, gint i) {
    NoteAsked(obj);
    const std::vector<HWND> controls = ChildrenIn(obj, nullptr);
    if (i < 0 || static_cast<size_t>(i) >= controls.size()) return nullptr;
    AtkObject* child = ControlObject(obj, controls[static_cast<size_t>(i)]);
    return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

// The weak pointers to this surface were cleared when it was disposed, before finalizing, so the
// control objects released here no longer see it. Those held by a reader live on with a null
// surface. The parent's finalize comes last because it frees the instance.
void SurfaceFinalize(GObject* obj) {
    auto* self = reinterpret_cast<InkSurfaceAccessible*>(obj);
    for (auto& [hwnd, child] : *self->controls) g_object_unref(child);
    delete self->controls;
    delete self->reported;
    G_OBJECT_CLASS(ink_surface_accessible_parent_class)->finalize(obj);
}

// GObject hands out zeroed memory and runs no C++ constructors, so the maps are made with new here
// and deleted in SurfaceFinalize.
void ink_surface_accessible_init(InkSurfaceAccessible* self) {
    self->controls = new std::map<HWND, AtkObject*>;
    self->reported = new Tree;
    self->asked = FALSE;
    self->refreshing = FALSE;
    self->again = FALSE;
}

void ink_surface_accessible_class_init(InkSurfaceAccessibleClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = SurfaceFinalize;
    ATK_OBJECT_CLASS(klass)->get_n_children = SurfaceChildCount;
    ATK_OBJECT_CLASS(klass)->ref_child = SurfaceRefChild;
}

// Visible in its window (whether it is on screen also depends on the window).
bool IsVisible(HWND control) {
    return (static_cast<win::DWORD>(win::GetWindowLongW(control, win::GWL_STYLE)) & win::WS_VISIBLE) != 0;
}

// Visible comes from the control's own style, showing also from the windows around it: a control
// in a hidden window is visible but not showing.
Snapshot SnapshotOf(HWND control) {
    const win::AccessibleInfo info = win::DescribeAccessible(control);
    Snapshot s;
    s.name = info.name;
    s.description = info.description;
    s.enabled = info.enabled;
    s.checked = info.checked;
    s.isDefault = info.isDefault;
    s.visible = IsVisible(control);
    s.showing = win::IsWindowVisible(control) != FALSE;
    if (info.value) s.value = info.value->current;
    return s;
}

// The object that holds a control: the surface, or the object of its group box.
AtkObject* ContainerObject(AtkObject* surface, HWND control) {
    HWND container = win::AccessibleContainer(control);
    return container ? ControlObject(surface, container) : surface;
}

// Finds the object of a control or makes it, so a control keeps the same object for as long as it
// lives. The result is borrowed from the map, and null for a dead control. Dead entries are pruned
// before the lookup.
AtkObject* ControlObject(AtkObject* surface, HWND control) {
    InkSurfaceAccessible* self = AsSurface(surface);
    if (!self || !win::IsWindow(control)) return nullptr;
    Prune(self);
    auto it = self->controls->find(control);
    if (it != self->controls->end()) return it->second;
    // The type is chosen once, at creation, as a GObject cannot gain an interface later.
    const bool gauge = win::DescribeAccessible(control).role == win::AccessibleRole::ProgressBar;
    auto* child = static_cast<InkControlAccessible*>(
        g_object_new(gauge ? ink_gauge_accessible_get_type() : ink_control_accessible_get_type(), nullptr));
    child->control = control;
    child->surface = surface;
    // GObject sets the field to null when the surface goes; ControlFinalize has to undo this
    // registration if the control object goes first.
    g_object_add_weak_pointer(G_OBJECT(surface), reinterpret_cast<gpointer*>(&child->surface));
    *child->seen = SnapshotOf(control);
    (*self->controls)[control] = ATK_OBJECT(child);
    // Done after the object is in the map, because finding the parent can come back into this
    // function to make the group box's object. It climbs from box to box until a control has no
    // container.
    atk_object_set_parent(ATK_OBJECT(child), ContainerObject(surface, control));
    return ATK_OBJECT(child);
}

// Looks up without making or pruning anything, so it still finds the object of a control that was
// just destroyed, which a removal signal needs.
AtkObject* KnownObject(InkSurfaceAccessible* self, HWND control) {
    auto it = control ? self->controls->find(control) : self->controls->end();
    return it == self->controls->end() ? nullptr : it->second;
}

void NotifyState(AtkObject* obj, AtkStateType state, bool before, bool now) {
    if (before != now) atk_object_notify_state_change(obj, state, now ? TRUE : FALSE);
}

// Tells readers what changed in one control since they were last told.
void AnnounceDifferences(InkControlAccessible* control) {
    const Snapshot now = SnapshotOf(control->control);
    Snapshot& seen = *control->seen;
    AtkObject* obj = ATK_OBJECT(control);
    if (now.name != seen.name) g_object_notify(G_OBJECT(obj), "accessible-name");
    if (now.description != seen.description) g_object_notify(G_OBJECT(obj), "accessible-description");
    NotifyState(obj, ATK_STATE_ENABLED, seen.enabled, now.enabled);
    // Enabled and sensitive both follow the one enabled flag, as they do in ControlStates; the two
    // functions have to agree on it.
    NotifyState(obj, ATK_STATE_SENSITIVE, seen.enabled, now.enabled);
    NotifyState(obj, ATK_STATE_CHECKED, seen.checked, now.checked);
    NotifyState(obj, ATK_STATE_DEFAULT, seen.isDefault, now.isDefault);
    NotifyState(obj, ATK_STATE_VISIBLE, seen.visible, now.visible);
    NotifyState(obj, ATK_STATE_SHOWING, seen.showing, now.showing);
    // A level going from 30 to 40, or from none to 30, is announced. One that goes from 30 to none
    // is just remembered, since there is no number to send.
    if (now.value != seen.value && now.value && ATK_IS_VALUE(obj)) {
        g_object_notify(G_OBJECT(obj), "accessible-value");
        g_signal_emit_by_name(obj, "value-changed", *now.value, nullptr);
    }
    // Stored after the signals; a handler that reports a change meanwhile does not start a nested
    // comparison, as Refresh is already under way.
    seen = now;
}

// The window as a whole: a dialog or an alert, described by its message line.
void DescribeWindow(GtkWidget* area, HWND top) {
    GtkWidget* window = area ? gtk_widget_get_toplevel(area) : nullptr;
    // For a widget not yet placed in a window, GTK returns the topmost widget it finds, which need
    // not be a window.
    if (!window || !GTK_IS_WINDOW(window)) return;
    AtkObject* obj = gtk_widget_get_accessible(window);
    if (!obj) return;
    const win::AccessibleWindowInfo info = win::DescribeAccessibleWindow(top);
    // Alert wins when a window is both an alert and a dialog.
    const AtkRole role = info.alert ? ATK_ROLE_ALERT : info.dialog ? ATK_ROLE_DIALOG : ATK_ROLE_FRAME;
    if (atk_object_get_role(obj) != role) atk_object_set_role(obj, role);
    const std::string description = text::ToUtf8(info.description);
    const gchar* current = atk_object_get_description(obj);
    // Compared first, so an unchanged text is not set again on each refresh. A missing description
    // counts as an empty one.
    if (description != (current ? current : "")) atk_object_set_description(obj, description.c_str());
}

// Brings readers up to date: states, names and values that changed, controls that left
// the tree (hidden, destroyed) or joined it (created, shown), in each container's order.
void RefreshOnce(InkSurfaceAccessible* self, AtkObject* surface, HWND top) {
    // Handlers of the announcements may ask for objects (and so let go of dead ones):
    // announce on a list of our own.
    std::vector<AtkObject*> known;
    // Each object gets a reference here, dropped after its turn, so one pruned by a handler stays
    // valid until then. Dead controls are left out because a snapshot needs a live window.
    for (auto& [hwnd, obj] : *self->controls)
        if (win::IsWindow(hwnd)) known.push_back(ATK_OBJECT(g_object_ref(obj)));
    for (AtkObject* obj : known) {
        AnnounceDifferences(reinterpret_cast<InkControlAccessible*>(obj));
        g_object_unref(obj);
    }
    Tree now = TreeOf(top);
    // Handlers leave this list alone while it is walked: NoteAsked fills it once, and a nested
    // Refresh returns early.
    Tree& before = *self->reported;
    auto holds = [](const std::vector<HWND>& list, HWND c) { return std::find(list.begin(), list.end(), c) != list.end(); };
    // Removals go first, so a control that moved to another container leaves the old one before it
    // joins the new one, and before ControlObject below can prune the objects of dead controls.
    for (auto& [container, old] : before) {
        AtkObject* parent = container ? KnownObject(self, container) : surface;
        const std::vector<HWND>& fresh = now[container];
        std::vector<HWND> list = old;
        // Walks backwards so the positions still to be visited do not shift. With A, B, C told and
        // B left, C is removed at 2 and then A at 0, and each index is right for the list as it
        // stands then.
        for (size_t i = list.size(); i-- > 0;) {
            if (holds(fresh, list[i])) continue;
            AtkObject* child = KnownObject(self, list[i]);
            if (parent && child) g_signal_emit_by_name(parent, "children-changed::remove", static_cast<guint>(i), child);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    // Additions go forwards, so each index is the final position. With B told and A, B, C now, A
    // is added at 0 and C at 2.
    for (auto& [container, fresh] : now) {
        AtkObject* parent = container ? KnownObject(self, container) : surface;
        if (!parent) continue;  // a group box readers have not seen: they ask for its children
        auto old = before.find(container);
        for (size_t i = 0; i < fresh.size(); ++i) {
            if (old != before.end() && holds(old->second, fresh[i])) continue;
            AtkObject* child = ControlObject(surface, fresh[i]);
            if (!child) continue;
            // An object made earlier keeps its old parent when its control changes container, so
            // it is corrected before readers hear of the addition.
            if (atk_object_get_parent(child) != parent) atk_object_set_parent(child, parent);
            g_signal_emit_by_name(parent, "children-changed::add", static_cast<guint>(i), child);
        }
    }
    before = std::move(now);
    Prune(self);
    if (GtkWidget* area = gtk_accessible_get_widget(GTK_ACCESSIBLE(surface))) DescribeWindow(area, top);
}

// Does nothing until a reader has asked, or when the surface has no window any more.
void Refresh(AtkObject* surface) {
    InkSurfaceAccessible* self = AsSurface(surface);
    HWND top = self ? TopLevelOfSurfaceAccessible(surface) : nullptr;
    if (!self || !self->asked || !top) return;
    // Working out the controls sends messages to them, and a control that changes on one
    // asks again from inside: that change is taken in by a second pass, never by a nested one.
    if (self->refreshing) {
        self->again = TRUE;
        return;
    }
    self->refreshing = TRUE;
    // A control that changes whenever it is asked would keep this going: a few passes, and
    // the next change reported brings the rest.
    for (int pass = 0; pass < 3; ++pass) {
        // Cleared before the pass, so it ends up TRUE only for a change reported during that pass.
        // A quiet control set takes one pass.
        self->again = FALSE;
        RefreshOnce(self, surface, top);
        if (!self->again) break;
    }
    self->refreshing = FALSE;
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

// ATK does not free the returned text, so it is kept in the object. A destroyed control still
// gives a valid string.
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

// Counts within the control's own container, from the same list that the child lookups use, so
// index and child agree. A control that is dead or no longer in the tree gives -1.
gint ControlIndex(AtkObject* obj) {
    InkControlAccessible* self = AsControl(obj);
    if (!self || !self->surface || !win::IsWindow(self->control)) return -1;
    const std::vector<HWND> controls = ChildrenIn(self->surface, win::AccessibleContainer(self->control));
    auto it = std::find(controls.begin(), controls.end(), self->control);
    return it == controls.end() ? -1 : static_cast<gint>(it - controls.begin());
}

// A group box holds the controls inside it.
std::vector<HWND> ControlChildren(InkControlAccessible* self) {
    if (!self || !self->surface || !win::IsWindow(self->control) ||
        win::DescribeAccessible(self->control).role != win::AccessibleRole::Grouping)
        return {};
    return ChildrenIn(self->surface, self->control);
}

gint ControlChildCount(AtkObject* obj) { return static_cast<gint>(ControlChildren(AsControl(obj)).size()); }

AtkObject* ControlRefChild(AtkObject* obj, gint i) {
    InkControlAccessible* self = AsControl(obj);
    const std::vector<HWND> children = ControlChildren(self);
    // The list is empty for a null self or a lost surface, so this return also guards the use of
    // self->surface below.
    if (i < 0 || static_cast<size_t>(i) >= children.size()) return nullptr;
    AtkObject* child = ControlObject(self->surface, children[static_cast<size_t>(i)]);
    return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

AtkRelationType RelationTypeOf(win::AccessibleRelation relation) {
    switch (relation) {
        case win::AccessibleRelation::LabelledBy: return ATK_RELATION_LABELLED_BY;
        case win::AccessibleRelation::LabelFor: return ATK_RELATION_LABEL_FOR;
        case win::AccessibleRelation::DescribedBy: return ATK_RELATION_DESCRIBED_BY;
        case win::AccessibleRelation::DescriptionFor: return ATK_RELATION_DESCRIPTION_FOR;
        case win::AccessibleRelation::MemberOf: return ATK_RELATION_MEMBER_OF;
    }
    return ATK_RELATION_NULL;
}

// The set belongs to the caller and is empty, not null, for a dead control. Targets that have no
// object yet get one here.
AtkRelationSet* ControlRelations(AtkObject* obj) {
    AtkRelationSet* set = atk_relation_set_new();
    InkControlAccessible* self = AsControl(obj);
    if (!self || !self->surface || !win::IsWindow(self->control)) return set;
    for (const win::AccessibleLink& link : win::AccessibleRelations(self->control)) {
        std::vector<AtkObject*> targets;
        for (HWND target : link.targets)
            if (AtkObject* t = ControlObject(self->surface, target)) targets.push_back(t);
        // A relation whose targets are all gone is left out.
        if (targets.empty()) continue;
        AtkRelation* relation =
            atk_relation_new(targets.data(), static_cast<gint>(targets.size()), RelationTypeOf(link.relation));
        atk_relation_set_add(set, relation);
        // The set holds its own reference to the relation, so ours is dropped.
        g_object_unref(relation);
    }
    return set;
}

AtkStateSet* ControlStates(AtkObject* obj) {
    AtkStateSet* set = atk_state_set_new();
    InkControlAccessible* self = AsControl(obj);
    if (!self || !win::IsWindow(self->control)) {
        // Defunct stands alone: nothing else can be asked of a control that is gone.
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    const win::AccessibleInfo info = win::DescribeAccessible(self->control);
    if (IsVisible(self->control)) atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    if (win::IsWindowVisible(self->control)) atk_state_set_add_state(set, ATK_STATE_SHOWING);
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
    // The surface is still alive here; without this, GObject would later write null into the freed
    // field.
    if (self->surface) g_object_remove_weak_pointer(G_OBJECT(self->surface), reinterpret_cast<gpointer*>(&self->surface));
    delete self->name;
    delete self->description;
    delete self->seen;
    G_OBJECT_CLASS(ink_control_accessible_parent_class)->finalize(obj);
}

void ink_control_accessible_init(InkControlAccessible* self) {
    self->control = nullptr;
    self->surface = nullptr;
    self->name = new std::string;
    self->description = new std::string;
    self->seen = new Snapshot;
}

// The gauge type inherits these functions, so it has to add nothing but its value interface.
void ink_control_accessible_class_init(InkControlAccessibleClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = ControlFinalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = ControlName;
    atk->get_description = ControlDescription;
    atk->get_role = ControlRole;
    atk->get_index_in_parent = ControlIndex;
    atk->ref_state_set = ControlStates;
    atk->get_n_children = ControlChildCount;
    atk->ref_child = ControlRefChild;
    atk->ref_relation_set = ControlRelations;
}

// Where the control is: its place in the surface, which the drawing area shows at its
// own place on the screen.
void ControlExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
    *x = *y = *width = *height = 0;
    InkControlAccessible* self = AsControl(component);
    GtkWidget* area = self && self->surface ? gtk_accessible_get_widget(GTK_ACCESSIBLE(self->surface)) : nullptr;
    HWND top = TopLevelOfArea(area);
    win::RECT control{}, whole{};
    // Without a window or either rectangle the zeros set above stand as the answer.
    if (!top || !win::GetWindowRect(self->control, &control) || !win::GetWindowRect(top, &whole)) return;
    // Both rectangles share one coordinate space, so their difference is the place within the
    // area, and the origin moves it to the asked space. With the area at 100 on the screen, the
    // window's left at 20 and the control's at 30, x is 110.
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

// Success is read back from the focus itself, since a control may pass the focus on while
// receiving it.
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

// A control has one action or none, so 0 is the only index the action functions accept.
gint ActionCount(AtkAction* action) { return Describe(action).action.empty() ? 0 : 1; }

gboolean ActionDo(AtkAction* action, gint i) {
    InkControlAccessible* self = AsControl(action);
    return self && i == 0 && win::DoAccessibleAction(self->control) ? TRUE : FALSE;
}

const gchar* ActionName(AtkAction* action, gint i) {
    // An action called "activate" keeps its name, another non-empty one is given as "press", and a
    // control without an action gives null.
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
    // ATK does not free this text either. The buffer is shared by the controls on a thread, so a
    // result holds until the next binding is asked for there; the letter o gives "<Alt>o".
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

// The caller owns the new range and frees it.
AtkRange* GaugeRange(AtkValue* value) {
    const win::AccessibleValue v = GaugeValue(value);
    return atk_range_new(v.minimum, v.maximum, nullptr);
}

// The value has to come in zero-filled, as g_value_init demands.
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

// Nothing to set up: GObject has already run the control type's init, and the gauge adds no
// fields.
void ink_gauge_accessible_init(InkGaugeAccessible*) {}
void ink_gauge_accessible_class_init(InkGaugeAccessibleClass*) {}

// The surface accessible of an area, once a reader has asked for its controls.
AtkObject* AskedSurface(GtkWidget* area) {
    if (!TopLevelOfArea(area)) return nullptr;
    return static_cast<AtkObject*>(g_object_get_data(G_OBJECT(area), kAskedKey));
}

}  // namespace

namespace inkpopup::platform::ui_gtk {

// The window is set after construction, because the init function clears it. The result carries
// GTK's floating reference, which the container it is added to takes over.
GtkWidget* NewSurfaceArea(win::HWND topLevel) {
    auto* area = static_cast<InkSurfaceArea*>(g_object_new(ink_surface_area_get_type(), nullptr));
    area->topLevel = topLevel;
    return GTK_WIDGET(area);
}

// Tells the object that had the focus that it lost it, then the new one that it gained it. The
// memory is shared by all areas, so focus moving between windows is handled too. Focus on
// something outside the tree, or in an area no reader has asked about, counts as no focus.
void AnnounceFocus(GtkWidget* area, win::HWND focus) {
    // Weakly held: the object may go with its window.
    static AtkObject* s_focused = nullptr;
    AtkObject* surface = AskedSurface(area);
    AtkObject* now = nullptr;
    if (surface && focus) {
        const Tree tree = TreeOf(TopLevelOfArea(area));
        const bool inTree = std::any_of(tree.begin(), tree.end(), [&](const auto& entry) {
            return std::find(entry.second.begin(), entry.second.end(), focus) != entry.second.end();
        });
        if (inTree) now = ControlObject(surface, focus);
    }
    if (s_focused == now) return;
    if (s_focused) {
        atk_object_notify_state_change(s_focused, ATK_STATE_FOCUSED, FALSE);
        // The registration is tied to the address of s_focused and the object it was made on, so
        // it is removed before the variable points elsewhere.
        g_object_remove_weak_pointer(G_OBJECT(s_focused), reinterpret_cast<gpointer*>(&s_focused));
    }
    s_focused = now;
    if (now) {
        g_object_add_weak_pointer(G_OBJECT(now), reinterpret_cast<gpointer*>(&s_focused));
        atk_object_notify_state_change(now, ATK_STATE_FOCUSED, TRUE);
    }
}

// Cheap to call after any change: without a reader it stops at the lookup.
void AnnounceChanges(GtkWidget* area) {
    if (AtkObject* surface = AskedSurface(area)) Refresh(surface);
}

// Does not wait for a reader to ask for the controls, so the window's role and description can be
// in place by the time one looks.
void DescribeWindowForReaders(GtkWidget* area) { DescribeWindow(area, TopLevelOfArea(area)); }

}  // namespace inkpopup::platform::ui_gtk
