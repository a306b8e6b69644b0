// The lock every command holds while it works on the registry: a second
// holder waits a bounded time and gets it once the first gives it back.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "shell_verbs/registrar_lock.h"
#include "support/registry_sandbox.h"

namespace {

TEST(RegistrarLock, SecondHolderWaitsBoundedAndTakesItWhenGivenBack) {
    RegistrySandbox sandbox;  // on Linux the lock lives beside this store
    {
        // Created by a write, as every changing command does first.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software", &key), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    std::unique_ptr<CRegistrarLock> first(new CRegistrarLock);
    ASSERT_EQ(first->Take(1000), CRegistrarLock::LOCK_TAKEN);
    // Another thread stands for another process: on Windows a mutex is its
    // owning thread's, on Linux each lock has its own open file.
    CRegistrarLock::Result waited = CRegistrarLock::LOCK_TAKEN, later = CRegistrarLock::LOCK_FAILED;
    std::thread([&] {
        CRegistrarLock second;
        waited = second.Take(200);
    }).join();
    EXPECT_EQ(waited, CRegistrarLock::LOCK_TIMED_OUT);
    first.reset();  // gives it back
    std::thread([&] {
        CRegistrarLock second;
        later = second.Take(1000);
    }).join();
    EXPECT_EQ(later, CRegistrarLock::LOCK_TAKEN);
}

}  // namespace
