// The board's user flash (512 KiB at 0x10000000) backed by a drive image file: mapped shared,
// so every firmware write lands in the file at once and host tools see the current volume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Drive {
public:
    static constexpr uint32_t kBase = 0x10000000;
    static constexpr size_t kBlockSize = 512;
    static constexpr size_t kBlockCount = 1024;
    static constexpr size_t kSize = kBlockSize * kBlockCount;

    Drive() = default;
    ~Drive();
    Drive(const Drive &) = delete;
    Drive &operator=(const Drive &) = delete;

    // Opens (creating erased, all 0xFF, when missing) and maps the image; an existing image
    // must be a regular file of kSize bytes. On failure `error` says why.
    bool open(const std::string &path, std::string &error);
    // Writes the mapped pages back to the file (called at exit and at a warm reset).
    void sync();

    uint8_t *data() const { return data_; }

private:
    int fd_ = -1;
    uint8_t *data_ = nullptr;
};
