/*
 * Supplies the words for simulated alerts: a JSON array of kinds generated from a shared
 * definition file, and single alerts picked at random from fixed lists. The array is built once
 * and then handed out by reference. The alerts keep no state except the caller's generator, so the
 * same seed gives the same run of alerts.
 */
#include "catalogue.h"

#include "wire.h"

namespace boardsim {

const std::string& kindsJSON() {
  static const std::string k = [] {
    std::string out = "[";
    auto add = [&](const char* type, const char* label, const char* hint) {
      // Only the opening bracket is there before the first entry, so a size above 1 means a comma
      // is due.
      if (out.size() > 1) out += ',';
      out += R"({"type":)";
      appendJSONText(out, type);
      out += R"(,"label":)";
      appendJSONText(out, label);
      out += R"(,"hint":)";
      appendJSONText(out, hint);
      out += '}';
    };
// Each KIND line of the included list becomes one call of add, so entries follow the order of that
// list.
#define KIND(type, label, hint) add(type, label, hint);
#include "monitor/kinds.def"
#undef KIND
    return out + "]";
  }();
  return k;
}

Made randomAlert(std::mt19937& rng) {
  static const char* names[] = {"Ann Ashby", "Bob Carver", "Cleo Dunn", "Dara Ellis", "Eli Frost", "Fay Gold"};
  static const char* handles[] = {"ann", "bob", "cleo", "dara", "eli", "fay"};
  static const char* files[] = {"qmodem45.zip", "doom-wad-pack.zip", "ansi-art-1994.zip", "fido-nodelist.arj"};
  // One index serves both names and handles, so the two arrays must stay parallel: 1 gives Bob
  // Carver and /users/bob.
  int who = static_cast<int>(rng() % 6);
  int node = static_cast<int>(rng() % 8) + 1;
  std::string name = names[who], handle = handles[who];
  switch (rng() % 10) {
    case 0: return {"terminal_connect", "Node " + std::to_string(node) + ": a caller connected from 203.0.113." + std::to_string(rng() % 250 + 1), ""};
    case 1: return {"terminal_login", "Node " + std::to_string(node) + ": " + name + " logged in", "/users/" + handle};
    case 2: return {"terminal_logoff", "Node " + std::to_string(node) + ": " + name + " logged off after " + std::to_string(rng() % 50 + 2) + " minutes", "/users/" + handle};
    case 3: return {"terminal_drop", "Node " + std::to_string(node) + ": " + name + " dropped carrier", "/users/" + handle};
    case 4: return {"web_visit", name + " logged in on the web", "/users/" + handle};
    case 5: return {"web_logout", name + " logged out on the web", "/users/" + handle};
    case 6: return {"new_user", "New user: " + name + " (" + handle + ")", "/users/" + handle};
    case 7: {
      std::string f = files[rng() % 4];
      return {"file_upload", name + " uploaded " + f + " to Utilities", "/files/utilities/" + f};
    }
    case 8: return {"sysop_mail", "Mail from " + name + ": Can you restore my upload ratio?", "/mail/" + std::to_string(rng() % 900 + 100)};
    default: return {"notice", "Nightly maintenance finished in " + std::to_string(rng() % 90 + 10) + " seconds", ""};
  }
}

}  // namespace boardsim
