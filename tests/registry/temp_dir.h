/*
 * Gives tests throw-away state: a temporary directory, whole-file byte reads and writes, and a
 * replaced config directory variable. Both classes make their change in the constructor and undo
 * it in the destructor, and neither can be copied, so one object's undo runs once. The file
 * helpers return no error: a file that can't be opened reads as an empty string.
 */
#pragma once
// A fresh directory under the system's temporary folder (or under `base`), removed with
// everything in it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempDir {
public:
    explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path())
    {
        // mkdtemp fills in the X's inside this buffer, so on success tmpl itself holds the new
        // directory's name.
        std::string tmpl = (base / "nk-registry-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Points the current user's registry at a directory for the scope of the object.
class ScopedConfigHome {
public:
    explicit ScopedConfigHome(const std::string& dir)
    {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            // Copied before the setenv below, which may invalidate getenv's pointer.
            old_ = old;
            hadOld_ = true;
        }
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    ~ScopedConfigHome()
    {
        if (hadOld_)
            ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    ScopedConfigHome(const ScopedConfigHome&) = delete;
    ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

private:
    std::string old_;
    // Tells a variable that was unset from one set to an empty string.
    bool hadOld_ = false;
};
