#pragma once

// A game folder with a WTF tree made of copies of real WTF files: two accounts (one with only
// SavedVariables and a layout file spelled in capitals), a realm without characters, a Cyrillic
// realm and character, another add-on's SavedVariables, a linked account folder and Config.wtf.

#include <filesystem>

#include "support/temp_dir.h"

namespace wtf_tree {

namespace fs = std::filesystem;
using testing_support::fixture;
using testing_support::read_file;
using testing_support::write_file;

struct GameWithWtf {
  testing_support::TempDir tmp;
  fs::path game = tmp / "World of Warcraft" / "_retail_";
  fs::path addons = game / "Interface" / "AddOns";
  fs::path wtf = game / "WTF";
  fs::path account = wtf / "Account" / "ACCOUNT10";
  fs::path character = account / "Ясеневый лес" / "Манриэль";
  fs::path documents = tmp / "home" / "Documents" / "DuvuredErovo-settings";

  GameWithWtf() {
    write_file(addons / "DuvuredErovo" / "DuvuredErovo.toc", "## Interface: 110200\n## Version: 3.2.1\n");
    write_file(wtf / "Config.wtf", read_file(fixture("wtf/Config.wtf")));
    write_file(account / "SavedVariables" / "DuvuredErovo.lua", "DuvuredEroveDB = { [\"a\"] = 1 }\n");
    write_file(account / "SavedVariables" / "Plater.lua", "PlaterDB = {}\n");
    write_file(account / "bindings-cache.wtf", read_file(fixture("wtf/bindings-cache.wtf")));
    write_file(account / "edit-mode-cache-account.txt", read_file(fixture("wtf/edit-mode-cache-account.txt")));
    write_file(account / "layout-local.txt", "not an account file");
    fs::create_directories(account / "Empty Realm");
    write_file(character / "SavedVariables" / "DuvuredErovo.lua", "DuvuredEroveCharDB = {}\n");
    for (const char* name : {"macros-cache.txt", "chat-cache.txt", "layout-local.txt", "config-cache.wtf"}) {
      write_file(character / name, read_file(fixture(std::string("wtf/") + name)));
    }
    write_file(character / "bindings-cache.wtf", read_file(fixture("wtf/bindings-cache.garbage-tail.wtf")));
    write_file(wtf / "Account" / "ACCOUNT2" / "SavedVariables" / "DuvuredErovo.lua", "x = 2\n");
    write_file(wtf / "Account" / "ACCOUNT2" / "BINDINGS-CACHE.WTF", "bind A JUMP\n");
    fs::create_directory_symlink(account, wtf / "Account" / "LINKED");
  }
};

}  // namespace wtf_tree
