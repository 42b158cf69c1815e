#include "report/logsfolder.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_env.h"
#include "report/report.h"
#include "report/savedconfig.h"

namespace cv::report {
namespace {

using fakes::FakeFiles;
using testing_env::FakeEnv;
using testing_env::WorkPath;

std::string Join(std::string_view a, std::string_view b) { return platform::JoinPath(a, b); }

const std::string kSystem = Join(testing_env::kWorkDir, "Windows");
const std::string kDocuments = Join(testing_env::kWorkDir, "Documents");
const std::string kDocumentsLogs = Join(Join(kDocuments, "cv-compatibility-tool"), "logs");

TEST(ChooseLogsFolderTest, WorkingDirectoryUnlessSystemOrUnknown) {
  struct Case {
    std::string name;
    std::string cwd;  // empty: the working directory cannot be determined
    bool documents;   // the documents folder is known
    std::string path, fallback, moved_why, err;
  } cases[] = {
      {"plain", testing_env::kWorkDir, true, WorkPath("logs"), kDocumentsLogs, "", ""},
      {"plain, no documents", testing_env::kWorkDir, false, WorkPath("logs"), "", "", ""},
      {"system32", Join(kSystem, "System32"), true, kDocumentsLogs, "",
       "The working folder " + Join(kSystem, "System32") + " is part of the system.", ""},
      {"the system folder itself", kSystem, true, kDocumentsLogs, "",
       "The working folder " + kSystem + " is part of the system.", ""},
      {"a name that only starts like it", kSystem + "Apps", true, Join(kSystem + "Apps", "logs"),
       kDocumentsLogs, "", ""},
      {"system32, no documents", Join(kSystem, "System32"), false,
       Join(Join(kSystem, "System32"), "logs"), "", "", ""},
      {"unknown", "", true, kDocumentsLogs, "",
       "The working folder cannot be determined (getcwd: gone).", ""},
      {"unknown, no documents", "", false, "", "", "", "getcwd: gone"},
  };
  for (const Case& c : cases) {
    FakeFiles files(c.cwd.empty() ? testing_env::kWorkDir : c.cwd);
    if (c.cwd.empty()) files.SetWorkingDirectoryError(Error::New("getcwd: gone"));
    if (c.documents) files.SetDocumentsFolder(kDocuments);
    files.SetSystemFolder(kSystem);
    LogsFolder got = ChooseLogsFolder(files);
    EXPECT_EQ(got.path, c.path) << c.name;
    EXPECT_EQ(got.fallback, c.fallback) << c.name;
    EXPECT_EQ(got.moved_why, c.moved_why) << c.name;
    EXPECT_EQ(got.err.Message(), c.err) << c.name;
    // The saved selection is read from where the bundles are written.
    auto saved = LastSavedConfigPath(files);
    if (c.err.empty()) {
      EXPECT_EQ(saved.value, Join(c.path, "last-config.json")) << c.name;
    } else {
      EXPECT_EQ(saved.err.Message(), "get working dir: " + c.err) << c.name;
    }
  }
}

// Started in the system folder (an elevated prompt), or in a folder it cannot write to, the run
// keeps its bundle and saved selection in the documents folder and says so.
TEST(ChooseLogsFolderTest, ResultsGoToTheDocumentsFolder) {
  const std::string zip = Join(kDocumentsLogs, "diag_20261216031502.zip");
  const std::string last = Join(kDocumentsLogs, "last-config.json");
  {
    FakeEnv f;
    f.files.SetWorkingDirectory(Join(kSystem, "System32"));
    f.files.SetSystemFolder(kSystem);
    f.files.SetDocumentsFolder(kDocuments);
    PrintResults(f.env, nullptr, nullptr, nullptr, nullptr, nullptr, {});
    const std::string out = f.console.Output();
    EXPECT_NE(
        out.find("The working folder " + Join(kSystem, "System32") +
                 " is part of the system. The logs go to the documents folder: " + kDocumentsLogs),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("Saved log bundle to " + zip), std::string::npos) << out;
    EXPECT_TRUE(f.files.Has(zip));
    EXPECT_TRUE(f.files.Has(last));
    EXPECT_FALSE(f.files.HasDir(Join(Join(kSystem, "System32"), "logs")));
  }
  {
    FakeEnv f;
    f.files.SetDocumentsFolder(kDocuments);
    f.files.Fail("mkdir", WorkPath("logs"), Error::New("read-only file system"));
    PrintResults(f.env, nullptr, nullptr, nullptr, nullptr, nullptr, {});
    const std::string out = f.console.Output();
    EXPECT_NE(out.find("Cannot write to " + WorkPath("logs") +
                       " (create logs dir: read-only file system). The logs go to the documents "
                       "folder: " +
                       kDocumentsLogs),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Saved log bundle to " + zip), std::string::npos) << out;
    EXPECT_NE(out.find("Saved last configuration to " + last), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace cv::report
