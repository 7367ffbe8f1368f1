/*
 * Lets the disk tests check generated images with independent FAT programs, and provides their
 * temporary files. RunTool finds a program through FindTool, runs it in a fixed environment and
 * returns its output and exit code. CheckWithFsck first writes the bare partition through
 * WritePartitionFile and WriteRuns; for mtools, a test writes the whole unit with WriteUnitFile
 * and addresses the partition inside it with MtoolsImage. Images that cannot be written raise an
 * exception, while a program that is not found is reported in the returned output.
 */
#include "disk/fat_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "disk/unit_image_file.h"

extern char** environ;

namespace velmira::test {

namespace fs = std::filesystem;

std::string FindTool(const std::string& name)
{
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    // Programs such as fsck.fat often live in the sbin folders, which the PATH of an ordinary user
    // may lack. Added last, they do not override a match from PATH.
    path += ":/usr/sbin:/sbin";
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty part would mean the current folder; skipping it also covers an unset PATH,
        // where the text starts with a colon.
        if (dir.empty())
            continue;
        const fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

std::string MissingFatTools()
{
    std::string missing;
    for (const char* tool : {"fsck.fat", "mdir", "mcopy"}) {
        if (FindTool(tool).empty())
            missing += std::string(missing.empty() ? "" : ", ") + tool;
    }
    if (missing.empty())
        return {};
    return missing + " not found on PATH: install dosfstools and mtools (scripts/install-deps.sh)";
}

// Both output streams end up together in Output. If the program is not found or cannot be started,
// Output says so and ExitCode keeps its initial value. An empty argument list throws.
ToolRun RunTool(const std::vector<std::string>& argv)
{
    ToolRun run;
    const std::string program = FindTool(argv.at(0));
    if (program.empty()) {
        run.Output = argv[0] + ": not found on PATH";
        return run;
    }
    // Output goes to a temporary file: simpler than a pipe and cannot dead-lock.
    char outName[] = "/tmp/velmira-tool-XXXXXX";
    // mkstemp writes the final name into the array, so it must be writable. The name is removed at
    // once; the file lives on through its descriptor and vanishes when that is closed.
    const int out = ::mkstemp(outName);
    if (out < 0)
        throw std::runtime_error("mkstemp failed");
    ::unlink(outName);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view var(*e);
        // Inherited language and mtools settings are dropped before the fixed ones are added, so
        // that no variable appears twice and messages read the same on each machine.
        if (!var.starts_with("LC_") && !var.starts_with("LANG=") && !var.starts_with("MTOOLSRC="))
            env.emplace_back(var);
    }
    env.emplace_back("LC_ALL=C.UTF-8");
    env.emplace_back("MTOOLSRC=/dev/null");
    // These pointers refer into the strings of env, so env must not grow or change from here until
    // the program has started.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    // Both streams share one file position, so their text is appended in turn and neither
    // overwrites the other.
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    // A program that asks a question gets end of file instead of waiting forever.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Death by a signal is reported the way shells do it: signal 9 gives 137.
        run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        run.Output = "cannot start " + program + "\n";
    }
    ::lseek(out, 0, SEEK_SET);
    // The child moved the shared file position to the end, so without the rewind above nothing
    // would be read.
    char buffer[4096];
    for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) > 0;)
        run.Output.append(buffer, std::size_t(n));
    ::close(out);
    return run;
}

TempFolder::TempFolder()
{
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    for (;;) {
        path_ = base / ("velmira-disk-test-" + std::to_string(random()));
        // Returns false if the folder already exists, so a name in use leads to another draw and
        // two tests never share a folder.
        if (fs::create_directory(path_))
            break;
    }
}

TempFolder::~TempFolder()
{
    // With an error code remove_all does not throw on a failed delete, which matters in a
    // destructor.
    std::error_code ec;
    // Tests may have made files read-only or links; remove_all copes with both.
    fs::remove_all(path_, ec);
}

namespace {

// Copies the image from fromSector onward into a file in which that sector becomes byte 0.
void WriteRuns(const VolumeBuilder& builder, const fs::path& file, uint32_t fromSector, uint64_t fileBytes)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + file.string());
    const bool walked = builder.ForEachRun(8192, [&](uint32_t sector, uint32_t count, const uint8_t* bytes) {
        if (sector + count <= fromSector)
            return true;
        // A run may begin before the wanted sector. With fromSector 63, a run of 100 sectors from
        // 0 skips 63 and writes 37 at offset 0.
        const uint32_t skip = sector < fromSector ? fromSector - sector : 0;
        const off_t at = off_t(sector + skip - fromSector) * 512;
        const std::size_t length = std::size_t(count - skip) * 512;
        // Comparing the data with itself one byte further on, after a zero first byte, proves that
        // all bytes are zero. At least one sector is left here, so the length is never zero.
        const uint8_t* data = bytes + std::size_t(skip) * 512;
        // Zeros stay a hole of the sparse file.
        if (data[0] == 0 && std::memcmp(data, data + 1, length - 1) == 0)
            return true;
        if (::pwrite(fd, data, length, at) != ssize_t(length))
            throw std::runtime_error("write failed");
        return true;
    });
    if (!walked) {
        ::close(fd);
        throw std::runtime_error("the image cannot be walked: " + builder.Volume().Image().SourceFailure());
    }
    // Skipped zeros at the end would leave the file too short; this sets the full size.
    if (::ftruncate(fd, off_t(fileBytes)) != 0)
        throw std::runtime_error("truncate failed");
    ::close(fd);
}

} // namespace

void WriteUnitFile(const VolumeBuilder& builder, const fs::path& file)
{
    std::string error;
    if (!SaveUnitImage(builder, file, &error))
        throw std::runtime_error(error);
}

void WritePartitionFile(const VolumeBuilder& builder, const fs::path& file)
{
    WriteRuns(builder, file, builder.Volume().PartitionStart(), uint64_t(builder.Volume().PartitionSectors()) * 512);
}

// fsck.fat expects the file system at byte 0, hence the bare partition. The option -n makes it
// check without changing anything.
ToolRun CheckWithFsck(const VolumeBuilder& builder, const fs::path& folder)
{
    const fs::path part = folder / "partition.img";
    WritePartitionFile(builder, part);
    ToolRun run = RunTool({"fsck.fat", "-n", part.string()});
    fs::remove(part);
    return run;
}

// mtools reads the number after @@ as a byte offset: 63 * 512 = 32256. It only fits units whose
// partition starts at sector 63.
std::string MtoolsImage(const fs::path& unitFile) { return unitFile.string() + "@@" + std::to_string(63 * 512); }

void WriteFile(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace velmira::test
