// The score file's promises in their Windows form: a temporary file put in place
// with MoveFileExW, the file written in place where nothing can be made beside
// it, LockFileEx for two games at once, read-only left alone, the access list
// kept, a link followed, a killed save's file cleared without trusting its pid,
// and other programs' handles waited for.
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "os/os.h"

namespace fs = std::filesystem;

namespace {

// Gives a file or folder the protected access list written in SDDL.
DWORD set_access_list(const fs::path& path, const wchar_t* sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // A failed conversion allocates no descriptor, so this early return has nothing to free.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return GetLastError();
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    // The list handed back points into the descriptor and is no copy, so the descriptor may be
    // freed only after the list has been set.
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    // SetNamedSecurityInfoW takes a pointer to a name that is not const, hence a string of our
    // own.
    std::wstring name = path.wstring();
    // The protected flag keeps the parent folder's inheritable entries out, even when the SDDL
    // text has no P of its own, as with the folder's list below.
    const DWORD set = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                            nullptr, nullptr, dacl, nullptr);
    LocalFree(descriptor);
    return set;
}

// Gives each test a folder of its own and the path of a score file in it. SetUp does not make that
// file: a test puts there what it needs, be it a file, a folder, a link or nothing.
class WindowsSave : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Process ids come round again under Wine, and a run cut short leaves its folder.
        std::string name = std::string("korvantis-save-") + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(GetTickCount64()) + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterised test's name holds a slash, as in
        // "WaitsForItAndSaves/an_editor_that_shares_nothing", which would otherwise split the
        // folder's name into two levels.
        std::replace(name.begin(), name.end(), '/', '-');
        folder_ = fs::temp_directory_path() / name;
        // Errors of the removal and the creation are passed over here; the check that the folder
        // stands decides whether the test may go on.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        fs::create_directories(folder_, ignored);
        ASSERT_TRUE(fs::is_directory(folder_)) << folder_.string();
        file_ = folder_ / "vostrum.dat";
    }
    void TearDown() override
    {
        // Taken away by Windows' own calls: the library's walk does not stop at Wine's links.
        std::error_code ignored;
        // A test may have left the folder read-only, which under Wine stands for missing write
        // permission and would keep its entries from being deleted.
        SetFileAttributesW(folder_.c_str(), FILE_ATTRIBUTE_NORMAL);
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(folder_, ignored)) {
            // DeleteFileW refuses a read-only file, and one test leaves its score file so.
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
            // DeleteFileW fails on a folder, so what it cannot delete is kept for the second pass.
            // On a link to a file it removes the link and leaves the target.
            if (!DeleteFileW(entry.path().c_str()))
                folders.push_back(entry.path());
        }
        // Goes one level down and no further: a test that makes folders inside folders must clear
        // them itself, since RemoveDirectoryW takes only an empty one.
        for (const fs::path& folder : folders) {
            for (const auto& entry : fs::directory_iterator(folder, ignored))
                DeleteFileW(entry.path().c_str());
            RemoveDirectoryW(folder.c_str());
        }
        SetFileAttributesW(folder_.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveDirectoryW(folder_.c_str());
    }

    static void put(const fs::path& path, const std::string& bytes)
    {
        // The stream is closed when it goes out of scope, so the bytes are on the file and no
        // handle is left open by the time a save begins.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string contents(const fs::path& path)
    {
        // A file that cannot be opened reads as an empty string, so a comparison with expected
        // text fails instead of throwing.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The names in the folder, but for the lock file of ours.
    std::vector<std::string> names() const
    {
        // Only the score file's own lock is left out, so a temporary file that stayed behind shows
        // up in the list and fails the comparison.
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_))
            if (entry.path().filename() != "vostrum.dat.lock")
                found.push_back(entry.path().filename().string());
        // A directory is walked in no promised order; sorting lets the result be compared with a
        // fixed list.
        std::sort(found.begin(), found.end());
        return found;
    }

    // Saves `bytes` as the whole new contents.
    static bool save(const fs::path& path, const std::string& bytes, std::string& reason)
    {
        // The callback ignores the current contents and returns the new ones whole, so a capacity
        // of 0, which asks for none of the old bytes, is enough.
        return os::save_file(
            path.string(), 0,
            [&](const uint8_t*, long) { return std::vector<uint8_t>(bytes.begin(), bytes.end()); }, reason);
    }
    static bool save(const fs::path& path, const std::string& bytes)
    {
        // For saves that ought to succeed: a failure is reported here with its reason, and the
        // caller still gets the result and goes on.
        std::string reason;
        const bool saved = save(path, bytes, reason);
        EXPECT_TRUE(saved) << reason;
        return saved;
    }

    fs::path folder_;
    fs::path file_;
};

TEST_F(WindowsSave, ReplacesTheFileAndLeavesNoTemporaryFile)
{
    // The names are compared before the second file is saved, because the list is expected to hold
    // the score file alone.
    put(file_, "old table");
    EXPECT_TRUE(save(file_, "new table"));
    EXPECT_EQ(contents(file_), "new table");
    EXPECT_EQ(names(), std::vector<std::string>{"vostrum.dat"});
    // A new file is made too.
    const fs::path fresh = folder_ / "fresh.dat";
    EXPECT_TRUE(save(fresh, "first"));
    EXPECT_EQ(contents(fresh), "first");
}

// Another program's handle on the file, held for a moment: the save waits for it.
struct OtherHandle {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    DWORD access;
    // What the holder lets others do while its handle is open; 0 makes any other open for reading,
    // writing or deleting fail.
    DWORD sharing;
};

class WindowsSaveBesideOtherHandle : public WindowsSave, public ::testing::WithParamInterface<OtherHandle> {};

TEST_P(WindowsSaveBesideOtherHandle, WaitsForItAndSaves)
{
    put(file_, "old table");
    const HANDLE other = CreateFileW(file_.c_str(), GetParam().access, GetParam().sharing, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // Must stay well below os::lock_patience: the save has to outlast the holder, and the time it
    // took is checked against that same patience.
    constexpr auto held_for = std::chrono::milliseconds(400);
    // The save blocks this thread, so another one has to let the handle go. It starts after the
    // last fatal assertion, because leaving the test with the thread not joined would end the
    // whole program.
    std::thread release([&] {
        std::this_thread::sleep_for(held_for);
        CloseHandle(other);
    });
    const auto started = std::chrono::steady_clock::now();
    const bool saved = save(file_, "new table");
    const auto took = std::chrono::steady_clock::now() - started;
    release.join();
    EXPECT_TRUE(saved);
    EXPECT_LT(took, os::lock_patience);
    EXPECT_EQ(contents(file_), "new table");
    EXPECT_EQ(names(), std::vector<std::string>{"vostrum.dat"});
}

// The last argument names each case after its holder, so a failure reads
// "an_editor_that_shares_nothing" and not a bare index.
INSTANTIATE_TEST_SUITE_P(
    Holders, WindowsSaveBesideOtherHandle,
    ::testing::Values(OtherHandle{"another_game_reading_at_its_start", GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE},
                      OtherHandle{"a_scanner_that_shares_reading", GENERIC_READ, FILE_SHARE_READ},
                      OtherHandle{"an_editor_that_shares_nothing", GENERIC_READ | GENERIC_WRITE, 0}),
    [](const ::testing::TestParamInfo<OtherHandle>& holder) { return std::string(holder.param.name); });

TEST_F(WindowsSave, ReportsAProgramThatHoldsTheFileLongerThanThePatience)
{
    put(file_, "old table");
    // Sharing only reading, this handle blocks both ways to save: the file can be neither opened
    // for writing nor replaced while it is open.
    const HANDLE holder = CreateFileW(file_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    std::string reason;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(save(file_, "new table", reason));
    // A save that gave up at the first sharing violation would also return false; the lower bound
    // on the time shows that it kept trying.
    EXPECT_GE(std::chrono::steady_clock::now() - started, os::lock_patience);
    CloseHandle(holder);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(contents(file_), "old table");
    EXPECT_EQ(names(), std::vector<std::string>{"vostrum.dat"}) << "the temporary file is taken away again";
}

TEST_F(WindowsSave, WritesInPlaceWhereNoFileCanBeMadeBesideIt)
{
    // Longer than the new contents on purpose: "short" written over these 20 bytes without a cut
    // would leave "shortd, longer table".
    put(file_, "an old, longer table");
    // A shared score file in a folder where the player may make no file: the
    // folder's list denies adding files to everyone.
    ASSERT_EQ(set_access_list(folder_, L"D:(D;;0x2;;;WD)(A;OICI;FA;;;WD)"),
              static_cast<DWORD>(ERROR_SUCCESS));
    // Wine keeps no access lists, but takes a read-only folder as the Unix mode's
    // missing write bits, which bind an account without the right to override them.
    ASSERT_TRUE(SetFileAttributesW(folder_.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
    // Whether the list or the attribute binds depends on the system and the account, so the test
    // tries to make a file. The flag deletes the probe when its handle closes, leaving the folder
    // as it was.
    const fs::path probe = folder_ / "probe";
    const HANDLE made =
        CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (made != INVALID_HANDLE_VALUE) {
        CloseHandle(made);
        GTEST_SKIP() << "files can still be made in the folder (Wine enforces no access lists, and root "
                        "overrides the mode; the test runs again without that right)";
    }
    BY_HANDLE_FILE_INFORMATION before{};
    BY_HANDLE_FILE_INFORMATION after{};
    // Asks for no access rights, which is enough to read a file's index, and shares everything. A
    // fatal assertion in here leaves only the lambda, so the test goes on after it.
    const auto identity = [&](BY_HANDLE_FILE_INFORMATION& info) {
        const HANDLE file =
            CreateFileW(file_.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        GetFileInformationByHandle(file, &info);
        CloseHandle(file);
    };
    identity(before);
    EXPECT_TRUE(save(file_, "short"));
    identity(after);
    EXPECT_EQ(contents(file_), "short") << "written and cut to its length";
    // The index, in two halves, belongs to the file and not to its name: a new file moved over the
    // old one would bring an index of its own.
    EXPECT_EQ(before.nFileIndexLow, after.nFileIndexLow) << "the same file, not a new one";
    EXPECT_EQ(before.nFileIndexHigh, after.nFileIndexHigh);
}

TEST_F(WindowsSave, TwoGamesAtOnceKeepEachOthersEntries)
{
    // Each save adds one entry to the table it finds, as the score table does;
    // separate handles contend for LockFileEx as two processes do.
    constexpr int games = 4;
    // 4 games with 15 saves each must leave 60 entries of one byte.
    constexpr int saves_each = 15;
    // Counted by all the players at once, hence atomic; it is compared only after they are joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> players;
    for (int game = 0; game < games; ++game)
        players.emplace_back([&, game] {
            for (int save_number = 0; save_number < saves_each; ++save_number) {
                std::string reason;
                // Each game writes a letter of its own, A to D, so the table tells afterwards
                // whose entries were lost.
                const char entry = static_cast<char>('A' + game);
                // The capacity of 4096 is far above the 60 bytes the table grows to; a smaller one
                // would hand over a cut table, and the entries beyond it would be lost.
                const bool saved = os::save_file(
                    file_.string(), 4096,
                    [entry](const uint8_t* current, long count) {
                        // A count below zero is taken as an empty table, so that the range never
                        // runs backwards; the first save finds no file at all.
                        std::vector<uint8_t> table(current, current + std::max(count, 0L));
                        table.push_back(static_cast<uint8_t>(entry));
                        return table;
                    },
                    reason);
                if (!saved)
                    ++failures;
            }
        });
    for (std::thread& player : players)
        player.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string table = contents(file_);
    // Two saves that both read a table of 10 entries would each write 11, and one entry would be
    // gone: the size falls short of 60 when the lock does not span reading and writing.
    ASSERT_EQ(table.size(), static_cast<size_t>(games * saves_each));
    for (int game = 0; game < games; ++game)
        EXPECT_EQ(std::count(table.begin(), table.end(), static_cast<char>('A' + game)), saves_each);
    EXPECT_EQ(names(), std::vector<std::string>{"vostrum.dat"});
}

TEST_F(WindowsSave, LeavesAReadOnlyFileAlone)
{
    put(file_, "kept table");
    ASSERT_TRUE(SetFileAttributesW(file_.c_str(), FILE_ATTRIBUTE_READONLY));
    std::string reason;
    EXPECT_FALSE(save(file_, "new table", reason));
    EXPECT_EQ(reason, "the file is read-only");
    EXPECT_EQ(contents(file_), "kept table");
    // The save must not clear the attribute to get its way, nor lose it.
    EXPECT_NE(GetFileAttributesW(file_.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(WindowsSave, NeverWritesWhatIsNotARegularFile)
{
    // A folder under the score file's own name: the save has to refuse it and leave it standing.
    ASSERT_TRUE(fs::create_directory(file_));
    std::string reason;
    EXPECT_FALSE(save(file_, "new table", reason));
    EXPECT_EQ(reason, "not a regular file");
    EXPECT_TRUE(fs::is_directory(file_));

    // Reading tells the cases apart: a folder, a device such as NUL, a name with nothing behind it
    // and a pipe each have to give the status named here, not just a failure.
    EXPECT_EQ(os::read_regular_file(file_.string(), 100).status, os::FileRead::Status::folder);
    EXPECT_EQ(os::read_regular_file("NUL", 100).status, os::FileRead::Status::not_regular);
    EXPECT_EQ(os::read_regular_file((folder_ / "missing.dat").string(), 100).status,
              os::FileRead::Status::missing);
    // The process id keeps test programs that run at the same time from asking for the same pipe.
    const std::wstring pipe_name = L"\\\\.\\pipe\\korvantis-test-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE pipe =
        CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 64, 64, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    // The name is plain ASCII, so copying it character by character into a narrow string loses
    // nothing.
    EXPECT_EQ(os::read_regular_file(std::string(pipe_name.begin(), pipe_name.end()), 100).status,
              os::FileRead::Status::not_regular);
    CloseHandle(pipe);
}

TEST_F(WindowsSave, KeepsTheFilesAccessList)
{
    put(file_, "shared table");
    // A protected list of the owner and one well-known group, as a shared score file has.
    ASSERT_EQ(set_access_list(file_, L"D:P(A;;FA;;;OW)(A;;FRFW;;;BU)"), static_cast<DWORD>(ERROR_SUCCESS));
    // Gives the list as SDDL text, so that two lists can be compared as strings; "(none)" stands
    // for a list that could not be read or converted.
    const auto access_list = [&] {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        std::wstring path = file_.wstring();
        if (GetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
            return std::wstring(L"(none)");
        wchar_t* text = nullptr;
        ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                             DACL_SECURITY_INFORMATION, &text, nullptr);
        std::wstring result = text ? text : L"(none)";
        // The text and the descriptor are separate allocations, both the caller's to free. The
        // result is already a copy, and LocalFree accepts null.
        LocalFree(text);
        LocalFree(descriptor);
        return result;
    };
    // Read back from the file rather than taken from the text set above, since the system may
    // spell the same rights differently.
    const std::wstring before = access_list();
    if (before.find(L"BU") == std::wstring::npos)
        GTEST_SKIP() << "this file system keeps no access list of its own (Wine without extended attributes)";
    EXPECT_TRUE(save(file_, "new table"));
    EXPECT_EQ(contents(file_), "new table");
    EXPECT_EQ(access_list(), before);
}

// A link as this system makes one: CreateSymbolicLinkW, or under Wine, whose
// players' links are the Unix system's, Unix's own ln.
bool make_link(const fs::path& link, const fs::path& target)
{
    // The call's success is not enough: the link must also be seen as one, or the Unix way is
    // tried. The flag lets an account without the privilege make links in developer mode.
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        fs::is_symlink(link))
        return true;
    using UnixName = char* (*)(const wchar_t*);
    // Wine alone exports this function, so on Windows the pointer is null and no link is made this
    // way. The cast goes through void* because the two function types are unrelated.
    const auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    if (!unix_name)
        return false;
    char* unix_target = unix_name(target.c_str());
    // The link's own name: its folder's, then the name as it stands.
    char* unix_folder = unix_name(link.parent_path().c_str());
    if (!unix_target || !unix_folder)
        return false;
    // Gives ln -s "target" "folder/name". Only the folder is translated, and the link's name is
    // added to it, because the link does not exist yet.
    std::wstring command = L"Z:\\bin\\ln -s \"" + fs::path(unix_target).wstring() + L"\" \"" +
                           fs::path(unix_folder).wstring() + L"/" + link.filename().wstring() + L"\"";
    // Wine's function allocates from the process heap, so the names go back there, and only once
    // the command holds its own copies.
    HeapFree(GetProcessHeap(), 0, unix_target);
    HeapFree(GetProcessHeap(), 0, unix_folder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    // Wine does not wait for a Unix process: the link is looked for a while.
    for (int look = 0; look < 500; ++look) {
        // Looked for up to 500 times with 10 ms between, so about 5 s, before the link is given
        // up.
        if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
        Sleep(10);
    }
    return false;
}

TEST_F(WindowsSave, FollowsALinkAndReplacesItsTarget)
{
    // The target lies in a folder of its own, so that what is left beside it can be told from what
    // is left beside the link.
    const fs::path shared_folder = folder_ / "shared";
    ASSERT_TRUE(fs::create_directory(shared_folder));
    const fs::path target = shared_folder / "vostrum.dat";
    put(target, "shared table");
    if (!make_link(file_, target))
        GTEST_SKIP() << "no symbolic link can be made here (Windows without developer mode)";
    EXPECT_TRUE(save(file_, "new table"));
    // A save that replaced the link itself would leave "shared table" here, though reading through
    // the link's name would still give the new contents.
    EXPECT_EQ(contents(target), "new table");
    EXPECT_EQ(contents(file_), "new table") << "the link still leads to the table";
    // The fixture's list of names covers only its own folder, so the target's folder is walked
    // here in the same way, without the lock file.
    std::vector<std::string> beside_target;
    for (const auto& entry : fs::directory_iterator(shared_folder))
        if (entry.path().filename() != "vostrum.dat.lock")
            beside_target.push_back(entry.path().filename().string());
    EXPECT_EQ(beside_target, std::vector<std::string>{"vostrum.dat"});
}

TEST_F(WindowsSave, ClearsAKilledSavesFileButNotALiveOnes)
{
    put(file_, "old table");
    // A killed save's file: closed, whatever process id it names. This one names
    // a process that is alive (this one), as a reused id would.
    const fs::path dead = folder_ / ("vostrum.dat.tmp-" + std::to_string(GetCurrentProcessId()) + "-77");
    // The file is closed again when this returns, and that is what marks it as a dead save's,
    // although its name holds the id of a running process.
    put(dead, "half a tab");
    // A live save's file: still open and written, deletion not shared.
    const fs::path live = folder_ / "vostrum.dat.tmp-4242-0";
    // While this handle is open without sharing deletion, Windows refuses to delete the file; the
    // save has to take that as a sign of life and still succeed.
    const HANDLE writing = CreateFileW(live.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writing, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(save(file_, "new table"));
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live));
    // Closed only after the check, since closing would make the file look dead; it has to be
    // closed before TearDown, which could not delete it otherwise.
    CloseHandle(writing);
    EXPECT_EQ(contents(file_), "new table");
}

TEST_F(WindowsSave, ReadsTheTableAgainUnderTheLock)
{
    put(file_, "AB");
    std::string seen;
    std::string reason;
    // The file holds two bytes and the capacity is 1, so the callback must be given "A" alone.
    EXPECT_TRUE(os::save_file(
        file_.string(), 1,
        [&](const uint8_t* current, long count) {
            seen.assign(reinterpret_cast<const char*>(current), static_cast<size_t>(std::max(count, 0L)));
            return std::vector<uint8_t>{'C'};
        },
        reason));
    EXPECT_EQ(seen, "A") << "no more than the capacity";
    const os::FileRead read = os::read_regular_file(file_.string(), 100);
    EXPECT_EQ(read.status, os::FileRead::Status::read);
    // What the callback returns is the whole new file: "C" and not "CB", although the callback
    // never saw the B.
    EXPECT_EQ(read.bytes, "C");
    EXPECT_FALSE(read.larger);
    put(file_, "0123456789");
    // With a limit of 4 on a file of 10 bytes, the first four come back and the flag says that
    // there was more; the limit of 100 above left it unset.
    const os::FileRead part = os::read_regular_file(file_.string(), 4);
    EXPECT_EQ(part.bytes, "0123");
    EXPECT_TRUE(part.larger);
}

} // namespace
