// Points in the Linux registry's writes where the tests inject faults:
// after each write that took effect (committed, or inside a batch kept in
// the batch's transaction; the batch's commit counts as one more), and
// before each write; and the moments of making a new store. What every
// program links (registry_no_faults.cpp) does nothing at any of them. The test
// programs that must be killed between two writes, or meet a full disk,
// link the object library pagevine_registry_faults instead
// (registry_faults.cpp), whose definitions the linker takes before those of
// the platform library; there
//   PAGEVINE_REGISTRY_STOP_AFTER=N  kills the process right after its Nth
//                                   write,
//   PAGEVINE_REGISTRY_FAIL_AFTER=N  refuses every write after the Nth with
//                                   ERROR_DISK_FULL, as a full disk refuses
//                                   deletions too.
//   PAGEVINE_REGISTRY_SIGNAL_AT=M:S sends the process signal S at the
//                                   moment M of making a new store: "made"
//                                   (the building is empty), "built" (whole,
//                                   not yet in place), "linked" (in place,
//                                   the building still a second name).
// The shipped programs carry none of these and read no such variable.
#pragma once

void PvRegistryWriteCommitted();
// Whether the write about to be made is refused as by a full disk.
bool PvRegistryWriteRefused();
// A moment of making a new store: "made", "built" or "linked".
void PvRegistryStoreMaking(const char* moment);
