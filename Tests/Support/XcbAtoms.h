#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace orlo::test {

// The X server's atom for a name, made if it does not exist yet; none when
// the server does not answer.
inline xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

} // namespace orlo::test
