#pragma once

// AddOns folders for the WTF rule of the add-on side, below a temporary folder: one set up inside a
// WTF folder, which is never written, and one in a game held by a home folder named "wtf", which is.

namespace testing_support {

struct AddonsPlace {
  const char* name;
  const char* addons;  // below the temporary folder
  bool writes;
};

inline constexpr AddonsPlace addons_places[] = {
    {"inside_wtf", "wtf-home/_forever_/WTF/Interface/AddOns", false},
    {"game_held_by_a_home_named_wtf", "wtf/_forever_/Interface/AddOns", true},
};

}  // namespace testing_support
