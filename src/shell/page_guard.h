#pragma once

// Which addresses the window may show and which pages may call commands. Only the program's own
// page gets command access: a dropped or linked file never loads, and a page from anywhere else
// is refused at the command channel too.

#include <string_view>

namespace shell {

inline constexpr char page_scheme[] = "zvt";
inline constexpr char page_origin[] = "zvt://localhost";
inline constexpr char page_address[] = "zvt://localhost/";
inline constexpr char main_window_label[] = "main";

// True when the address belongs to the page's own origin.
bool is_own_page(std::string_view uri);

// True for a blob: address made by the page itself (the book export's download).
bool is_own_blob(std::string_view uri);

enum class NavigationKind { link, form, back_forward, reload, other };

// Whether the view may go to `uri`: the page's own blob: addresses always (they become
// downloads); otherwise only the page's own origin, and never by a link or a form.
bool navigation_allowed(std::string_view uri, NavigationKind kind);

// Whether a command call may be served: the window must be "main" and show the page's origin.
bool ipc_call_allowed(std::string_view window_label, std::string_view current_uri);

}  // namespace shell
