#include "miners/zip_builder.h"

#include <zip.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tarvelo::test {

ZipEntry ZipEntry::folder(std::string name) {
    ZipEntry entry(std::move(name));
    entry.directory = true;
    return entry;
}

ZipEntry ZipEntry::link(std::string name, std::string target) {
    ZipEntry entry(std::move(name), std::move(target));
    entry.unix_mode = 0120777;
    return entry;
}

ZipEntry ZipEntry::uncompressed(std::string name, std::string data) {
    ZipEntry entry(std::move(name), std::move(data));
    entry.stored = true;
    return entry;
}

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) throw std::runtime_error("zip_open failed");
    const auto fail = [&](const char* what) {
        const std::string reason = zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error(std::string(what) + ": " + reason);
    };
    for (const auto& entry : entries) {
        zip_int64_t index = -1;
        if (entry.directory) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* source =
                zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
            if (!source) fail("zip_source_buffer");
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                zip_source_free(source);
                fail("zip_file_add");
            }
        }
        if (index < 0) fail("zip_dir_add");
        const auto i = static_cast<zip_uint64_t>(index);
        if (entry.stored && zip_set_file_compression(archive, i, ZIP_CM_STORE, 0) != 0)
            fail("zip_set_file_compression");
        if (entry.unix_mode && zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX,
                                                                *entry.unix_mode << 16) != 0)
            fail("zip_file_set_external_attributes");
    }
    // The buffers above must outlive this call: libzip reads them only while closing.
    if (zip_close(archive) != 0) fail("zip_close");
}

namespace {

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void put_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

void patch_zip(const std::filesystem::path& path, const std::string& from, const std::string& to) {
    if (from.size() != to.size()) throw std::logic_error("patch_zip needs equal lengths");
    std::string bytes = read_bytes(path);
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
        bytes.replace(at, from.size(), to);
    write_bytes(path, bytes);
}

void declare_unpacked_size(const std::filesystem::path& path, std::uint32_t size) {
    std::string bytes = read_bytes(path);
    // Local header "PK\3\4": size at offset 22; central header "PK\1\2": size at offset 24.
    for (const auto& [signature, offset] :
         {std::pair<std::string, std::size_t>{std::string("PK\3\4", 4), 22},
          std::pair<std::string, std::size_t>{std::string("PK\1\2", 4), 24}}) {
        for (auto at = bytes.find(signature); at != std::string::npos;
             at = bytes.find(signature, at + 1))
            put_le32(bytes, at + offset, size);
    }
    write_bytes(path, bytes);
}

}  // namespace tarvelo::test
