// SPDX-License-Identifier: GPL-3.0-or-later
// Terminal input batches into PC keys.
#include <cstdint>
#include <vector>

#include "console/terminal_tables.h"
#include "fuzz_support.h"

using namespace velmor::console;

namespace {

// Key codes as a terminal might define them (the values of ncurses' arrow and function keys).
const KeyCodeMap& keyCodes() {
    static const KeyCodeMap codes = {
        {258, extendedKey(scan::down)},
        {259, extendedKey(scan::up)},
        {260, extendedKey(scan::left)},
        {261, extendedKey(scan::right)},
        {265, functionKey(1)},
        {274, functionKey(10)},
        {553, extendedKey(scan::ctrlLeft)},
    };
    return codes;
}

} // namespace

// Input: three bytes an item. Bit 0 of the first makes a key code, bit 1 widens the value to
// reach characters beyond the Basic Multilingual Plane and past Unicode's end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<RawInput> batch;
    std::size_t codes = 0, printable = 0;
    bool escaped = false;
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
        RawInput in;
        in.isCode = (data[i] & 1) != 0;
        in.value = data[i + 1] | data[i + 2] << 8;
        if ((data[i] & 2) != 0) in.value = in.value << 8 | data[i];
        if ((data[i] & 4) != 0) in.value = -in.value;
        batch.push_back(in);
        codes += in.isCode ? 1 : 0;
        printable += !in.isCode && in.value >= 32 && in.value < 127 ? 1 : 0;
        escaped = escaped || (!in.isCode && in.value == 27);
    }

    int dropped = -1;
    const std::vector<Key> keys = decodeInput(batch, keyCodes(), dropped);
    check(dropped >= 0, "dropped characters are counted");
    check(keys.size() + static_cast<std::size_t>(dropped) <= batch.size(),
          "no key comes from nothing");
    check(keys.size() >= codes, "every key code gives a key");
    for (const Key& key : keys)
        check(key.ch != 0 || key.scan != 0, "every key is a character or a scan code");
    // Without an Esc nothing is combined: every printable ASCII character is its own key.
    if (!escaped) {
        std::size_t plain = 0;
        for (const Key& key : keys)
            plain += key.ch >= 32 && key.ch < 127 ? 1 : 0;
        check(plain >= printable, "ASCII characters come through");
    }

    // The same items as bytes and codes from curses, made characters first (UTF-8 and the C
    // locale): nothing comes from nothing, and every byte below 128 stays itself.
    for (const bool utf8 : {true, false}) {
        std::vector<RawInput> bytes;
        std::size_t ascii = 0;
        for (const RawInput& in : batch) {
            RawInput byte = in;
            if (!in.isCode) byte.value = in.value & 0xFF;
            ascii += !byte.isCode && byte.value < 0x80 ? 1 : 0;
            bytes.push_back(byte);
        }
        std::vector<RawInput> unfinished;
        int undecodable = -1;
        const std::vector<RawInput> characters =
            charactersOfBytes(bytes, utf8, unfinished, undecodable);
        check(undecodable >= 0, "undecodable bytes are counted");
        check(characters.size() + static_cast<std::size_t>(undecodable) + unfinished.size() <=
                  bytes.size(),
              "no character comes from nothing");
        std::size_t asciiOut = 0;
        for (const RawInput& in : characters)
            asciiOut += !in.isCode && in.value >= 0 && in.value < 0x80 ? 1 : 0;
        check(asciiOut >= ascii, "ASCII bytes come through");
    }
    return 0;
}
