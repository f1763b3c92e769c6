// SPDX-License-Identifier: MIT
// The free-disk-space report of the DOS service, the same on every host:
// the drive number of a prefix, and the clamped three-value report of a
// number of free bytes.
#include "host.h"

uint8_t drive_number(const char *prefix)
{
    const uint8_t first = static_cast<uint8_t>(prefix != nullptr ? prefix[0] : 0);
    return static_cast<uint8_t>(first > 0x60 ? first - 0x60 : first - 0x40);
}

enum : uint32_t {
    REPORT_SECTOR_BYTES = 512,
    REPORT_MAX_CLUSTERS = 65535,
    // 512 * 64 * 65535 = 2,147,450,880: the largest report below 2^31.
    REPORT_MAX_SECTORS_PER_CLUSTER = 64,
};

disk_free_report disk_report_for_bytes(uint64_t free_bytes)
{
    const uint64_t max_sectors =
        uint64_t{REPORT_MAX_SECTORS_PER_CLUSTER} * REPORT_MAX_CLUSTERS;
    uint64_t sectors = free_bytes / REPORT_SECTOR_BYTES;
    if (sectors > max_sectors)
        sectors = max_sectors;
    // The fewest sectors per cluster that keep the clusters within 16 bits:
    // one (exact to the sector) up to 65535 sectors.
    uint64_t per_cluster = (sectors + REPORT_MAX_CLUSTERS - 1) / REPORT_MAX_CLUSTERS;
    if (per_cluster == 0)
        per_cluster = 1;
    disk_free_report report;
    report.available_clusters = static_cast<uint16_t>(sectors / per_cluster);
    report.bytes_per_sector = static_cast<uint16_t>(REPORT_SECTOR_BYTES);
    report.sectors_per_cluster = static_cast<uint16_t>(per_cluster);
    return report;
}

int32_t disk_free_bytes(const disk_free_report *report)
{
    // The report's product stays below 2^31 (disk_report_for_bytes).
    return static_cast<int32_t>(report->bytes_per_sector) *
           static_cast<int32_t>(report->sectors_per_cluster) *
           static_cast<int32_t>(report->available_clusters);
}
