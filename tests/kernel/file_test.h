// A kernel fixture with the file layer started, and helpers that scan text.
#pragma once

#include "kernel_test.h"

#include <string>
#include <vector>

class FileTest : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        PS_initfileslots();
        PS_setfilelayer(PS_filelayer());
    }
    void TearDown() override {
        PS_initfileslots();
        PS_setfilelayer(nullptr);
    }

  public:
    // Every token of a text up to the end or the first error.
    struct Scan {
        std::vector<PSObject> tokens;
        PSNameId end = 0; // endoffile or the error
    };
    Scan ScanText(const std::string &text, int reset = 1) {
        int32_t slot;
        Scan scan;
        EXPECT_FALSE(PS_stringfile(reinterpret_cast<const unsigned char *>(text.data()),
                                   int32_t(text.size()), &slot));
        for (;;) {
            PSObject token;
            scan.end = PS_token(slot, &token, reset);
            if (scan.end) break;
            scan.tokens.push_back(token);
        }
        EXPECT_FALSE(PS_closefile(slot));
        return scan;
    }
    // The single token of a text.
    PSObject One(const std::string &text) {
        Scan scan = ScanText(text);
        EXPECT_EQ(scan.end, PSErr.endoffile) << text;
        EXPECT_EQ(scan.tokens.size(), 1u) << text;
        return scan.tokens.empty() ? PS_makeobject(kNullType) : scan.tokens[0];
    }
    static std::string Bytes(const PSObject &string) {
        return std::string(reinterpret_cast<const char *>(string.value.string), string.length);
    }
};
