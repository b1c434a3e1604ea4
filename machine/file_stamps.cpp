// The virtual PC's own record of a file's state on the disk.
#include "host/linux_drive.h"
#include "machine/machine_core.h"
#include "machine/vpc.h"

namespace vpc {

DosResult file_stamp(const char* name, FileStamp& stamp) {
    core::boundary();
    DriveFile file{};
    if (!drive_file(dos_name_on_disk(name), file) || !file.regular) {
        return {true, DOS_ERROR_FILE_NOT_FOUND};
    }
    stamp = FileStamp{file.size, file.modified_ns, file.device, file.inode};
    return {false, 0};
}

}  // namespace vpc
