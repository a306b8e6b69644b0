// Two points in the Linux registry's writes where the tests inject faults:
// after each write that took effect (committed, or inside a batch kept in
// the batch's transaction; the batch's commit counts as one more), and
// before each write. What every program
// links (registry_no_faults.cpp) does nothing at either point. The test
// programs that must be killed between two writes, or meet a full disk,
// link the object library pagevine_registry_faults instead
// (registry_faults.cpp), whose definitions the linker takes before those of
// the platform library; there
//   PAGEVINE_REGISTRY_STOP_AFTER=N  kills the process right after its Nth
//                                   write,
//   PAGEVINE_REGISTRY_FAIL_AFTER=N  refuses every write after the Nth with
//                                   ERROR_DISK_FULL, as a full disk refuses
//                                   deletions too.
// The shipped programs carry neither name and read no such variable.
#pragma once

void PvRegistryWriteCommitted();
// Whether the write about to be made is refused as by a full disk.
bool PvRegistryWriteRefused();
