#include "miners/zip_builder.h"

#include <zip.h>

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

}  // namespace tarvelo::test
