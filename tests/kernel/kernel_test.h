// Shared pieces of the kernel tests: a fixture with a fresh data core.
#pragma once

#include "kernel/kernel_internal.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A fresh data core with the standard dictionaries a host's start would make.
class KernelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(PS_initcore(), 1);
        PSSystemDict = PS_newdict(300);
        PSUserDict = PS_newdict(200);
        PSErrorDict = PS_newdict(64);
        PSErrorInfo = PS_newdict(7);
        PSGlobalMode = 1;
        PSGlobalDict = PS_newdict(100);
        PSCustomDict = PSGlobalDict;
        PSGlobalMode = 0;
        PS_resetdictstack();
        PS_setmodules(nullptr);
        PS_setexecroutine(nullptr);
        PS_setfilelayer(nullptr);
        PSExecChain = nullptr;
        log.clear();
    }

  public:
    static PSNameId Name(const char *text) { return PS_nameid(text, kPSNameCopy); }
    static int32_t Key(const char *text) { return PS_namekey(Name(text)); }
    static PSObject NameObject(const char *text, bool executable = false) {
        return PS_makename(Name(text), executable);
    }
    // The value of a key in a dictionary, or a delete-type object when absent.
    static PSObject Get(const PSDict *dict, int32_t key) {
        int32_t position = PS_known(dict, key);
        return position >= 0 ? dict->entries[position].value : PS_makeobject(kDeleteType);
    }
    static PSObject String(const char *text) {
        EXPECT_FALSE(PS_pushstring(text, 1));
        return *PS_pop("test");
    }

    LogCapture log;
};
