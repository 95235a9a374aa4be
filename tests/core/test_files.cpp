// Whole files, paths, the file search and the storage-card test.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "core_test_util.h"

namespace fs = std::filesystem;

// Runs the file, path, wildcard, folder search and storage card functions against real files in a
// scratch folder. Touch builds the input tree, and Items copies a StringList into a vector so that
// whole results can be compared in one check. The storage card tests set environment variables
// first, since the search roots are derived from them, and then pass those roots to FindFiles.
// Tests that hold a FatalTrap also check which messages were raised, or that there were none.
static void Touch(const std::string& path, const std::string& content = "x") {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

static std::vector<std::string> Items(const StringList& l) {
  std::vector<std::string> v;
  for (int32_t i = 0; i < l.count; i++) v.push_back(l.items[i]);
  return v;
}

TEST(WholeFiles, ReadMissingEmptyAndNormalFiles) {
  FatalTrap trap;
  ScratchFolder dir;
  // Starts at a value no read here yields, so the check for 0 shows that a failed read also writes
  // the size.
  uint32_t size = 99;
  EXPECT_EQ(ReadWholeFile((dir / "none").c_str(), &size), nullptr);
  EXPECT_EQ(size, 0u);
  Touch(dir / "empty", "");
  EXPECT_EQ(ReadWholeFile((dir / "empty").c_str(), &size), nullptr);
  EXPECT_EQ(ReadWholeFile(dir.str().c_str(), &size), nullptr);  // a folder
  EXPECT_TRUE(FatalTrap::Messages().empty());                     // none of these says anything
  // 70000 does not fit in 16 bits: a size cut to 16 bits would come back as 4464. The marker in
  // the last byte shows that the tail was read too.
  std::string content(70000, 'q');
  content[69999] = '!';
  Touch(dir / "data.bin", content);
  uint8_t* p = ReadWholeFile((dir / "data.bin").c_str(), &size);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size, 70000u);
  EXPECT_EQ(p[69999], '!');
  // The block returned by ReadWholeFile belongs to the caller, who has to hand it to FreeBlock.
  FreeBlock(p);
}

TEST(WholeFiles, WriteReplacesWholeAndLeavesNoTemporaryFile) {
  FatalTrap trap;
  ScratchFolder dir;
  std::string path = dir / "quilmst.bin";
  ASSERT_TRUE(WriteWholeFile(path.c_str(), "first version, rather long", 26));
  // The second text is shorter than the first, 6 bytes against 26, so an overwrite that kept the
  // old tail would show up in the size and text read back.
  ASSERT_TRUE(WriteWholeFile(path.c_str(), "second", 6));
  uint32_t size = 0;
  uint8_t* p = ReadWholeFile(path.c_str(), &size);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), size), "second");
  FreeBlock(p);
  // Counts the regular files in the folder after two writes. Exactly 1 means that only the target
  // is there, with no temporary file next to it.
  int files = 0;
  for (auto& e : fs::directory_iterator(dir.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  EXPECT_TRUE(FatalTrap::Messages().empty());
  EXPECT_TRUE(WriteWholeFile(path.c_str(), nullptr, 0));  // an empty file is written too
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(WholeFiles, StaleTemporaryFilesOfReplacingWritesAreRemoved) {
  ScratchFolder dir;
  // One directory entry and its expected fate. The rows pin down the name rule: ".tmp" followed by
  // exactly six letters or digits at the end of the name, and only for files, not folders.
  struct Entry {
    const char* name;
    bool folder;
    bool removed;
  };
  const Entry entries[] = {
      {"quilmst.bin.tmpAb12Cd", false, true},  // a save killed in the middle
      {"maproute.bin.tmpXXXXXX", false, true},
      {"quilmst.bin", false, false},
      {"keep.tmp", false, false},
      {"notes.tmpAb12C", false, false},   // five characters only
      {"notes.tmpAb12C_", false, false},  // not a letter or digit
      {"x.tmpAb12CdE", false, false},     // seven
      {"saved.tmpAb12Cd", true, false},   // a folder stays
  };
  for (const Entry& e : entries) {
    if (e.folder)
      fs::create_directory(dir / e.name);
    else
      std::ofstream(dir / e.name) << "x";
  }
  fs::create_directory(dir / "sub");
  std::ofstream(dir / "sub/a.bin.tmpAb12Cd") << "x";  // subfolders are not ours to clean
  // The return value is the number of files deleted: the two rows marked as removed. The matching
  // name in the subfolder is neither counted nor deleted.
  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.path.c_str()), 2);
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(dir / e.name), !e.removed) << e.name;
  EXPECT_TRUE(fs::exists(dir / "sub/a.bin.tmpAb12Cd"));
  // A folder that does not exist counts as having nothing to remove.
  EXPECT_EQ(RemoveStaleTemporaryFiles((dir / "missing").c_str()), 0);
}

TEST(WholeFiles, WriteFailureWarnsWithThePath) {
  FatalTrap trap;
  ScratchFolder dir;
  fs::create_directories(dir / "taken");
  // Three ways for a write to fail: the parent folder is missing, the target is an existing
  // folder, and the path is empty. Each must return false and raise one message.
  struct Case {
    std::string path;
  } cases[] = {{dir / "no/such/folder/x.bin"}, {dir / "taken"}, {""}};
  for (const Case& c : cases) {
    // Messages pile up across cases, so the list is emptied to let the count of 1 below refer to
    // this case alone.
    FatalTrap::Messages().clear();
    EXPECT_FALSE(WriteWholeFile(c.path.c_str(), "abc", 3)) << c.path;
    // An ASSERT, because the next line indexes element 0.
    ASSERT_EQ(FatalTrap::Messages().size(), 1u);
    EXPECT_EQ(FatalTrap::Messages()[0].text, "Unable to write file: " + c.path);
  }
  // The failed write onto a folder must leave that folder in place.
  EXPECT_TRUE(fs::is_directory(dir / "taken"));
}

TEST(Paths, PartsOfAPath) {
  // The folder keeps its trailing slash, so folder plus name gives the path back. Only the last
  // dot of the name splits base from extension: "file.tar.gz" gives "file.tar" and "gz", while the
  // dot in "/a.b/noext" belongs to the folder and is ignored. A name starting with its only dot
  // has an empty base.
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    const char* base;
    const char* ext;
  } cases[] = {
      {"/card/Maps/Boston.mlp", "/card/Maps/", "Boston.mlp", "Boston", "mlp"},
      {"/card/Maps/", "/card/Maps/", "", "", ""},
      {"file.tar.gz", "", "file.tar.gz", "file.tar", "gz"},
      {"/a.b/noext", "/a.b/", "noext", "noext", ""},
      {"/x/.hidden", "/x/", ".hidden", "", "hidden"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(FolderOf(c.path).text, c.folder) << c.path;
    EXPECT_STREQ(FileNameOf(c.path).text, c.name) << c.path;
    EXPECT_STREQ(BaseNameOf(c.path).text, c.base) << c.path;
    EXPECT_STREQ(ExtensionOf(c.path).text, c.ext) << c.path;
  }
}

TEST(Paths, PatternsIgnoreCase) {
  // The pattern has to cover the whole name, so "*.mlp" rejects "Boston.mlp.bak". A "?" takes
  // exactly one character, and "*" may take none, which is why "*" accepts an empty name. An empty
  // pattern does not match "x".
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {{"Boston.MLP", "*.mlp", true},  {"Boston.mlp.bak", "*.mlp", false},
               {"zEdaze.mlp", "zedaze.mlp", true}, {"a.wav", "?.wav", true},
               {"ab.wav", "?.wav", false},     {"anything", "*", true},
               {"", "*", true},                {"x", "", false},
               {"Landmarks3.mlp", "Landmarks*.mlp", true}, {"aXbXc", "*X*X*", true}};
  for (const Case& c : cases) EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

TEST(FindFiles, SubfoldersFirstThenTheFolderItself) {
  ScratchFolder dir;
  Touch(dir / "top.mlp");
  Touch(dir / "notes.txt");
  Touch(dir / "a/inner.MLP");
  Touch(dir / "a/b/deep.mlp");
  Touch(dir / "c/other.txt");
  StringList found;
  FindFiles("*.mlp", dir.str().c_str(), found, true);
  std::vector<std::string> got = Items(found);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got.back(), dir.str() + "top.mlp");  // the folder's own files come last
  // Gives the index of a path in the result, or got.size() when it is absent, so a missing
  // deep.mlp would fail the order check below.
  auto pos = [&](const std::string& p) { return std::find(got.begin(), got.end(), p) - got.begin(); };
  EXPECT_LT(pos(dir.str() + "a/b/deep.mlp"), pos(dir.str() + "a/inner.MLP"));
  StringList flat;
  FindFiles("*.mlp", dir.path.string().c_str(), flat, false);  // without the trailing "/"
  EXPECT_EQ(Items(flat), (std::vector<std::string>{dir.str() + "top.mlp"}));
  StringList none;
  FindFiles("*.mlp", (dir / "missing").c_str(), none, true);
  EXPECT_EQ(none.count, 0);
}

TEST(FindFiles, ALinkBackToAParentEnds) {
  ScratchFolder dir;
  Touch(dir / "a/x.mlp");
  // Following a/loop leads to the root, then to a, then to a/loop again, so a search that follows
  // links blindly would keep going deeper. The bounds below only demand that it ends early; the
  // next test asks for exact counts.
  fs::create_directory_symlink(dir.path, dir.path / "a" / "loop");
  StringList found;
  FindFiles("*.mlp", dir.str().c_str(), found, true);
  EXPECT_GE(found.count, 1);
  EXPECT_LT(found.count, 100);
}

TEST(FindFiles, AFolderReachedByLinksIsSearchedOnce) {
  // Each case: links made inside the scratch folder (link, target), and the
  // files the search must find, each once.
  struct Case {
    const char* what;
    // Both paths are relative to the scratch folder, and an empty target means the scratch folder
    // itself.
    std::vector<std::pair<std::string, std::string>> links;
    size_t files;
  } cases[] = {
      {"one link back to the root", {{"a/loop", ""}}, 2},
      {"two links back to the root", {{"a/loop", ""}, {"a/loop2", ""}}, 2},
      {"links to a parent and to a sibling", {{"a/up", ""}, {"b/side", "a"}, {"b/side2", "a"}}, 2},
      {"a second name for a folder", {{"alias", "a"}}, 2},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    Touch(dir / "top.mlp");
    Touch(dir / "a/x.mlp");
    // The folder b has to exist before links such as b/side can be created in it.
    fs::create_directories(dir / "b");
    for (const auto& link : c.links)
      fs::create_directory_symlink(link.second.empty() ? dir.path : dir.path / link.second,
                                   dir.path / link.first);
    StringList found;
    FindFiles("*.mlp", dir.str().c_str(), found, true);
    EXPECT_EQ(size_t(found.count), c.files) << c.what;
    std::vector<std::string> names;
    // Only the names are compared, because a folder with two names may be reached by either: x.mlp
    // may be listed under "a" or under "alias".
    for (int32_t i = 0; i < found.count; i++) names.push_back(FileNameOf(found.items[i]).text);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"top.mlp", "x.mlp"})) << c.what;
  }
}

TEST(StorageCards, EachFolderIsSearchedFromOneRootOnly) {
  // The program folder may itself lie on a card (or be one); its files are
  // then found through the card and listed once.
  struct Case {
    const char* what;
    const char* home;   // under the scratch folder
    const char* cards;  // colon-separated, under the scratch folder
    // The expected roots in order: program folder, share folder, cards. A root lying inside
    // another one is dropped, so "Card/quillmere" gives way to "Card/", while "home/Card" gives
    // way to "home/". When the program folder is the card, it keeps its first place and is not
    // repeated at the end.
    std::vector<std::string> roots;
  } cases[] = {
      {"program folder on a card", "Card/quillmere", "Card", {"share/", "Card/"}},
      {"program folder is the card", "Card", "Card", {"Card/", "share/"}},
      {"card inside the program folder", "home", "home/Card", {"home/", "share/"}},
      {"apart", "home", "Card", {"home/", "share/", "Card/"}},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    Touch(dir / "Card/quillmere/own.mlp");
    Touch(dir / "Card/Maps/card.mlp");
    Touch(dir / "home/Card/x.mlp");
    fs::create_directories(dir / "share");
    // The variables have to be set before SearchRoots runs, as its result depends on them.
    ScopedEnv home("QUILLMERE_HOME", (dir / c.home).c_str());
    ScopedEnv share("QUILLMERE_SHARE", (dir / "share").c_str());
    ScopedEnv cards("QUILLMERE_CARDS", (dir / c.cards).c_str());
    ScopedEnv user("USER", "nobody-quillmere-test");
    StringList roots;
    SearchRoots(roots);
    std::vector<std::string> expect;
    for (const std::string& r : c.roots) expect.push_back(dir.str() + r);
    EXPECT_EQ(Items(roots), expect) << c.what;
    StringList found;
    for (int32_t i = 0; i < roots.count; i++) FindFiles("*.mlp", roots.items[i], found, true);
    std::vector<std::string> got = Items(found);
    // adjacent_find only sees equal neighbours, so the paths must be sorted before looking for
    // duplicates.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end()) << c.what << ": a file listed twice";
  }
}

TEST(StorageCards, CardsFromTheEnvironment) {
  ScratchFolder dir;
  fs::create_directories(dir / "Storage Card/Maps");
  fs::create_directories(dir / "home");
  // The "/" binds tighter than "+", so this joins two full paths with a colon. The second folder
  // does not exist and must be missing from the list of cards.
  std::string cards = dir / "Storage Card" + ":" + dir / "not-there";
  ScopedEnv env("QUILLMERE_CARDS", cards.c_str());
  ScopedEnv user("USER", "nobody-quillmere-test");
  ScopedEnv home("QUILLMERE_HOME", (dir / "home").c_str());
  StringList list;
  StorageCards(list);
  EXPECT_EQ(Items(list), (std::vector<std::string>{dir / "Storage Card/"}));
  EXPECT_TRUE(IsOnStorageCard((dir / "Storage Card/Maps/x.mlp").c_str()));
  EXPECT_TRUE(IsOnStorageCard((dir / "STORAGE CARD/Maps/x.mlp").c_str()));  // ignoring case
  EXPECT_TRUE(IsOnStorageCard((dir / "Storage Card").c_str()));
  // "Storage Cards" begins with the card's name, but a match has to end at a folder boundary, so
  // comparing prefixes alone would not do.
  EXPECT_FALSE(IsOnStorageCard((dir / "Storage Cards/x.mlp").c_str()));
  EXPECT_FALSE(IsOnStorageCard((dir / "home/x.mlp").c_str()));
  StringList roots;
  SearchRoots(roots);
  // A lower bound only, since this test does not set the share folder. The fixed points are the
  // program folder at the front and the card at the very end.
  ASSERT_GE(roots.count, 2);
  EXPECT_STREQ(roots.items[0], (dir / "home/").c_str());
  EXPECT_EQ(roots.Find((dir / "Storage Card/").c_str()), roots.count - 1);
  // The same path was on a card a few lines earlier, so the answer has to follow the present
  // environment and not a list remembered from the first call.
  ScopedEnv noCards("QUILLMERE_CARDS", nullptr);
  EXPECT_FALSE(IsOnStorageCard((dir / "Storage Card/Maps/x.mlp").c_str()));
}
