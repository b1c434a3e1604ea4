#include "tools/program_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "compiler/eeprom_image.h"

namespace {

bool ends_with_extension(const std::string& name, const char* extension) {
    std::size_t dot = name.rfind('.');
    std::size_t slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string given = name.substr(dot);
    std::string wanted = extension;
    if (given.size() != wanted.size()) return false;
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (std::toupper(uint8_t(given[i])) != wanted[i]) return false;
    }
    return true;
}

std::string format(const char* pattern, unsigned a, unsigned b = 0, unsigned c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

}  // namespace

ProgramForm program_form(const std::string& name, const uint8_t* bytes, std::size_t size) {
    if (ends_with_extension(name, ".FT2")) return ProgramForm::Source;
    if (ends_with_extension(name, ".OBJ")) return ProgramForm::DownloadList;
    if (size > 0 && (bytes[0] == END_OF_DOWNLOAD || bytes[0] >= DOWNLOAD_BLOCK_FLAG))
        return ProgramForm::DownloadList;
    return ProgramForm::Source;
}

std::string check_download_list(const uint8_t* bytes, std::size_t size) {
    std::size_t at = 0;
    for (unsigned record = 1;; ++record) {
        if (at >= size) {
            if (record == 1) return "empty: no end byte 00h";
            return format("no end byte 00h after record %u", record - 1);
        }
        uint8_t block_byte = bytes[at];
        if (block_byte == END_OF_DOWNLOAD) {
            std::size_t after = size - at - 1;
            if (after == 0) return "";
            return format("%u byte(s) after the end byte (at offset %u)", unsigned(after),
                          unsigned(at));
        }
        // The module's EEPROM has 128 blocks: a longer list is no download the link can send.
        if (record > EEPROM_BLOCKS) {
            return format("record %u (offset %u): more than %u records", record, unsigned(at),
                          EEPROM_BLOCKS);
        }
        if (block_byte < DOWNLOAD_BLOCK_FLAG) {
            return format("record %u (offset %u): block byte %02Xh out of range (80h to FFh)",
                          record, unsigned(at), block_byte);
        }
        if (size - at < DOWNLOAD_RECORD_SIZE) {
            return format("record %u (block byte %02Xh): truncated, %u of 18 bytes", record,
                          block_byte, unsigned(size - at));
        }
        uint8_t sum = 0;
        for (std::size_t i = 0; i + 1 < DOWNLOAD_RECORD_SIZE; ++i)
            sum = uint8_t(sum + bytes[at + i]);
        uint8_t check = bytes[at + DOWNLOAD_RECORD_SIZE - 1];
        uint8_t expected = uint8_t(-sum);
        if (check != expected) {
            return format("record %u (block byte %02Xh): bad check byte %02Xh", record, block_byte,
                          check) +
                   format(", %02Xh expected", expected);
        }
        at += DOWNLOAD_RECORD_SIZE;
    }
}

void write_download_list(const uint8_t* bytes, std::size_t size, uint8_t* eeprom) {
    for (std::size_t at = 0; at + DOWNLOAD_RECORD_SIZE <= size && bytes[at] >= DOWNLOAD_BLOCK_FLAG;
         at += DOWNLOAD_RECORD_SIZE) {
        unsigned block = bytes[at] - DOWNLOAD_BLOCK_FLAG;
        std::copy(bytes + at + 1, bytes + at + 1 + EEPROM_BLOCK_SIZE,
                  eeprom + block * EEPROM_BLOCK_SIZE);
    }
}
