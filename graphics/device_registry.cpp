// The output-device registry: drivers found by device name, selected for a page or a job,
// and their named integer parameters.
#include "graphics/device.h"
#include "kernel/kernel.h"

#include <strings.h>

// Keeps the registered drivers in one array, in order of registration and ended by a null slot,
// which the extra element leaves in place even when the array is full. Lookups by name go through
// Driver_Find, which takes the first driver listing the device, so the one registered earlier wins
// a shared name. Selecting also records the chosen device in the driver and hands it a drawing
// context; the parameter calls reach a driver without selecting it.
DeviceDriver *DeviceDrivers[kMaxDeviceDrivers + 1] = {};
bool ExportFailed = false;

// Registering a driver again succeeds and keeps its first place; a full array gives 0.
int Driver_Register(DeviceDriver *driver) {
    int n = 0;
    for (; DeviceDrivers[n]; ++n)
        if (DeviceDrivers[n] == driver) return 1;
    if (n >= kMaxDeviceDrivers) return 0;
    DeviceDrivers[n] = driver;
    if (!driver->Device && driver->Devices) driver->Device = driver->Devices[0];
    return 1;
}

// Moves the later drivers down together with the final null, so the search order holds: A, B, C
// without B becomes A, C. An unknown driver changes nothing.
void Driver_Unregister(DeviceDriver *driver) {
    int n = 0;
    while (DeviceDrivers[n] && DeviceDrivers[n] != driver)
        ++n;
    for (; DeviceDrivers[n]; ++n)
        DeviceDrivers[n] = DeviceDrivers[n + 1];
}

const DriverParam *DriverParam_Find(const DriverParam *table, const char *name) {
    if (!table || !name) return nullptr;
    for (; table->name; ++table)
        if (strcasecmp(table->name, name) == 0) return table;
    return nullptr;
}

// A null device skips the search and is logged as not found; index is written only on a match.
DeviceDriver *Driver_Find(const char *device, int *index) {
    for (DeviceDriver *const *driver = DeviceDrivers; device && *driver; ++driver) {
        const char *const *names = (*driver)->Devices;
        for (int i = 0; names && names[i]; ++i) {
            if (strcasecmp(names[i], device) != 0) continue;
            if (index) *index = i;
            return *driver;
        }
    }
    LogMessage("ERROR: Not found driver for device: ", device ? device : "");
    return nullptr;
}

// Compares addresses before reading the driver, so a pointer that is no longer registered gives
// null without being dereferenced.
const char *Driver_GetName(const DeviceDriver *driver) {
    for (DeviceDriver *const *d = DeviceDrivers; *d; ++d)
        if (*d == driver) return driver->Name;
    return nullptr;
}

namespace {

DeviceDriver *SelectWith(const char *device, void *context) {
    int index = 0;
    DeviceDriver *driver = Driver_Find(device, &index);
    if (!driver) return nullptr;
    // One driver can serve several devices, so Device tells it which is in use; the match proves
    // that Devices is non-null and index is in range.
    driver->Device = driver->Devices[index];
    if (driver->AttachDC) driver->AttachDC(context);
    return driver;
}

} // namespace

DeviceDriver *Driver_Select(const char *device) {
    return SelectWith(device, nullptr);
}

DeviceDriver *Driver_SelectDisplay(void *context) {
    return SelectWith("Display", context);
}

int PS_setdevparam(const char *device, const char *name, int value) {
    DeviceDriver *driver = Driver_Find(device, nullptr);
    if (!driver) {
        LogMessage("ERROR: setdevparam can't find driver for device ", device ? device : "");
        return 0;
    }
    return driver->SetParam ? driver->SetParam(name, value) : 0;
}

int PS_getdevparam(const char *device, const char *name, int *value) {
    DeviceDriver *driver = Driver_Find(device, nullptr);
    if (!driver) {
        LogMessage("ERROR: getdevparam can't find driver for device ", device ? device : "");
        return 0;
    }
    return driver->GetParam ? driver->GetParam(name, value) : 0;
}
