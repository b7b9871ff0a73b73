// Where a program finds its own files and keeps its settings: beside itself
// in a build, under share/zelvora and the user's configuration once
// installed, even where the user may write into bin/.
#include "frontend/settings_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(ProgramFolders, BesideABuiltProgramUnderShareAndTheUsersConfigurationForAnInstalledOne) {
  const fs::path root = fs::temp_directory_path() / ("zv-folders-" + std::to_string(getpid()));
  fs::remove_all(root);
  for (const char *folder : {"build/bin/sounds", "usr/bin", "usr/share/zelvora/sounds", "opt/bin", "opt/share"})
    fs::create_directories(root / folder);
  const char *old = std::getenv("XDG_CONFIG_HOME");
  const std::string oldConfig = old ? old : "";
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

  const std::string config = (root / "config/zelvora/option.ini").string();
  const struct {
    std::string ExeDir, Data, Settings;
  } cases[] = {
      {(root / "build/bin").string(), (root / "build/bin").string(), (root / "build/bin/option.ini").string()},
      {(root / "usr/bin").string(), (root / "usr/share/zelvora").string(), config},
      // A share folder without ours is some other prefix's.
      {(root / "opt/bin").string(), (root / "opt/bin").string(), (root / "opt/bin/option.ini").string()},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ProgramDataFolder(c.ExeDir), c.Data) << c.ExeDir;
    EXPECT_EQ(SettingsFilePathIn(c.ExeDir), c.Settings) << c.ExeDir;
  }
  EXPECT_TRUE(fs::is_directory(root / "config/zelvora"));

  if (old)
    setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(root);
}

} // namespace
