/*
 * Answers questions about X windows over one XCB connection, opened by the constructor and closed
 * by the destructor. The constructor finds the root of the named screen. ok() needs both that root
 * and an unbroken connection, and each query checks it, directly or through Atom. Each query waits
 * for its reply by cookie and frees reply and error, so a destroyed window just yields false.
 */
#include "tests/support/x_windows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Frees what XCB hands back with malloc when the holder goes.
template <class T>
struct Freed {
    // Null when no reply came; std::free of null does nothing, so failures need no special case.
    T* p = nullptr;
    ~Freed() { std::free(p); }
};

}  // namespace

XWindows::XWindows(const std::string& display)
{
    int screenNumber = 0;
    // An empty name passes null so libxcb reads DISPLAY; screenNumber gets the screen the name
    // selects, 1 for ":5.1".
    m_Connection = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    if (xcb_connection_has_error(m_Connection))
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_Connection));
    // If the setup lists fewer screens than asked, rem reaches 0 and m_Root stays 0, so ok() is
    // false.
    for (int i = 0; it.rem > 0 && i < screenNumber; ++i)
        xcb_screen_next(&it);
    if (it.rem > 0)
        m_Root = it.data->root;
}

XWindows::~XWindows()
{
    // xcb_connect never returns null: a failed connection is freed the same way.
    xcb_disconnect(m_Connection);
}

bool XWindows::ok() const
{
    // m_Root stays set after the server goes away, so the error check is also needed.
    return m_Root != 0 && !xcb_connection_has_error(m_Connection);
}

bool XWindows::Children(uint32_t window, std::vector<uint32_t>* children)
{
    // Cleared first so every false return, including a lost connection, leaves the list empty.
    children->clear();
    if (!ok())
        return false;
    xcb_generic_error_t* error = nullptr;
    Freed<xcb_query_tree_reply_t> reply{
        xcb_query_tree_reply(m_Connection, xcb_query_tree(m_Connection, window), &error)};
    std::free(error);
    if (!reply.p)
        return false;
    const xcb_window_t* list = xcb_query_tree_children(reply.p);
    // The child array lives inside the reply, so it is copied out before the reply is freed.
    children->assign(list, list + xcb_query_tree_children_length(reply.p));
    return true;
}

std::vector<uint32_t> XWindows::Children(uint32_t window)
{
    std::vector<uint32_t> children;
    Children(window, &children);
    return children;
}

bool XWindows::GetAttributes(uint32_t window, Attributes* attributes)
{
    if (!ok())
        return false;
    xcb_generic_error_t* error = nullptr;
    Freed<xcb_get_window_attributes_reply_t> reply{xcb_get_window_attributes_reply(
        m_Connection, xcb_get_window_attributes(m_Connection, window), &error)};
    std::free(error);
    if (!reply.p)
        return false;
    attributes->m_OverrideRedirect = reply.p->override_redirect != 0;
    attributes->m_Viewable = reply.p->map_state == XCB_MAP_STATE_VIEWABLE;
    return true;
}

bool XWindows::Geometry(uint32_t window, int* x, int* y, int* width, int* height)
{
    if (!ok())
        return false;
    // Both questions go out before either answer is read.
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(m_Connection, window);
    // Translating the origin (0,0) to the root gives the position on the root, e.g. 30,40 for a
    // top-level window made at 30,40.
    const xcb_translate_coordinates_cookie_t placeCookie =
        xcb_translate_coordinates(m_Connection, window, m_Root, 0, 0);
    xcb_generic_error_t* geometryError = nullptr;
    xcb_generic_error_t* placeError = nullptr;
    Freed<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(m_Connection, geometryCookie, &geometryError)};
    Freed<xcb_translate_coordinates_reply_t> place{
        xcb_translate_coordinates_reply(m_Connection, placeCookie, &placeError)};
    std::free(geometryError);
    std::free(placeError);
    // Outputs are written only when both answers arrived; otherwise they keep their old values.
    if (!geometry.p || !place.p)
        return false;
    *x = place.p->dst_x;
    *y = place.p->dst_y;
    *width = geometry.p->width;
    *height = geometry.p->height;
    return true;
}

bool XWindows::Property32(uint32_t window, const std::string& name, uint32_t type, uint32_t maxValues,
                          std::vector<uint32_t>* values)
{
    values->clear();
    const uint32_t atom = Atom(name);
    if (atom == 0)
        return false;
    xcb_generic_error_t* error = nullptr;
    Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        m_Connection, xcb_get_property(m_Connection, 0, window, atom, type, 0, maxValues), &error)};
    std::free(error);
    // On a type mismatch the server still replies, with its actual type and no data, so the type
    // check gives false.
    if (!reply.p || reply.p->format != 32 || reply.p->type != type)
        return false;
    const uint32_t* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.p));
    const int bytes = xcb_get_property_value_length(reply.p);
    // The length is in bytes: 8 bytes become 2 values.
    values->assign(data, data + bytes / 4);
    return true;
}

uint32_t XWindows::Atom(const std::string& name)
{
    if (!ok())
        return 0;
    xcb_generic_error_t* error = nullptr;
    Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        m_Connection, xcb_intern_atom(m_Connection, 0, static_cast<uint16_t>(name.size()), name.data()), &error)};
    std::free(error);
    return reply.p ? reply.p->atom : 0;
}

std::string XWindows::AtomName(uint32_t atom)
{
    if (!ok())
        return std::string();
    xcb_generic_error_t* error = nullptr;
    Freed<xcb_get_atom_name_reply_t> reply{
        xcb_get_atom_name_reply(m_Connection, xcb_get_atom_name(m_Connection, atom), &error)};
    std::free(error);
    if (!reply.p)
        return std::string();
    return std::string(xcb_get_atom_name_name(reply.p), xcb_get_atom_name_name_length(reply.p));
}

bool XWindows::Focus(uint32_t window)
{
    if (!ok())
        return false;
    xcb_generic_error_t* error = xcb_request_check(
        m_Connection, xcb_set_input_focus_checked(m_Connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME));
    const bool done = error == nullptr;
    std::free(error);
    return done;
}

bool XWindows::RequestClose(uint32_t window)
{
    const uint32_t protocols = Atom("WM_PROTOCOLS");
    const uint32_t deleteWindow = Atom("WM_DELETE_WINDOW");
    if (protocols == 0 || deleteWindow == 0)
        return false;
    // The wire event is 32 bytes whatever the client message carries.
    char wire[32];
    std::memset(wire, 0, sizeof wire);
    xcb_client_message_event_t* event = reinterpret_cast<xcb_client_message_event_t*>(wire);
    event->response_type = XCB_CLIENT_MESSAGE;
    event->format = 32;
    event->window = window;
    event->type = protocols;
    event->data.data32[0] = deleteWindow;
    event->data.data32[1] = XCB_CURRENT_TIME;
    xcb_generic_error_t* error = xcb_request_check(
        m_Connection, xcb_send_event_checked(m_Connection, 0, window, XCB_EVENT_MASK_NO_EVENT, wire));
    const bool done = error == nullptr;
    std::free(error);
    return done;
}

bool XWindows::Sync()
{
    if (!ok())
        return false;
    xcb_generic_error_t* error = nullptr;
    // Replies come back in request order, so any reply shows every earlier request was handled.
    Freed<xcb_get_input_focus_reply_t> reply{
        xcb_get_input_focus_reply(m_Connection, xcb_get_input_focus(m_Connection), &error)};
    std::free(error);
    return reply.p != nullptr;
}
