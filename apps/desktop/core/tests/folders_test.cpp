/*
 * Checks how the data, configuration and cache folders are derived from environment variables.
 * Each case supplies a small map in place of the process environment, from() passes it to
 * resolve_folders() as a lookup function, and the three resulting paths are compared, with nullopt
 * meaning that no folder could be determined.
 */
#include "apps/desktop/core/folders.hpp"

#include <map>

#include <gtest/gtest.h>

namespace parimonde::desktop {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string, std::less<>>;

Folders from(const Env& env) {
  // The lookup keeps an unset variable (nullopt) apart from one set to an empty string. The map's
  // transparent comparator lets find() take the string_view without building a string.
  return resolve_folders([&](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

TEST(Folders, XdgHomesOrTheirDefaultsUnderHomeJoinedWithTheIdentifier) {
  struct Case {
    Env env;
    std::optional<fs::path> data, config, cache;
  };
  // The three folders are resolved independently: a relative XDG_CONFIG_HOME falls back to
  // /home/u/.config without affecting the others, and with no HOME a valid XDG_CONFIG_HOME still
  // yields /c/com.parimonde.desktop while data and cache have no value.
  const Case cases[] = {
      {{{"HOME", "/home/u"}},
       "/home/u/.local/share/com.parimonde.desktop",
       "/home/u/.config/com.parimonde.desktop",
       "/home/u/.cache/com.parimonde.desktop"},
      {{{"HOME", "/home/u"},
        {"XDG_DATA_HOME", "/d"},
        {"XDG_CONFIG_HOME", "/c"},
        {"XDG_CACHE_HOME", "/k"}},
       "/d/com.parimonde.desktop",
       "/c/com.parimonde.desktop",
       "/k/com.parimonde.desktop"},
      // Empty or relative XDG values are ignored.
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", "rel/conf"}},
       "/home/u/.local/share/com.parimonde.desktop",
       "/home/u/.config/com.parimonde.desktop",
       "/home/u/.cache/com.parimonde.desktop"},
      // Without a usable HOME only the XDG values given count.
      {{{"XDG_CONFIG_HOME", "/c"}}, std::nullopt, "/c/com.parimonde.desktop", std::nullopt},
      {{{"HOME", "relative"}}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const Folders f = from(c.env);
    EXPECT_EQ(f.data, c.data);
    EXPECT_EQ(f.config, c.config);
    EXPECT_EQ(f.cache, c.cache);
  }
}

}  // namespace
}  // namespace parimonde::desktop
