"""A 360 KiB FAT12 floppy image with files in its root directory, written
and read back without any outside tool: enough to give DOS a disk that
fills up at a known byte count."""

BYTES_PER_SECTOR = 512
SECTORS_PER_CLUSTER = 2
CLUSTER_BYTES = BYTES_PER_SECTOR * SECTORS_PER_CLUSTER
RESERVED = 1
FATS = 2
ROOT_ENTRIES = 112
TOTAL_SECTORS = 720
SECTORS_PER_FAT = 2
ROOT_SECTORS = ROOT_ENTRIES * 32 // BYTES_PER_SECTOR
FIRST_DATA_SECTOR = RESERVED + FATS * SECTORS_PER_FAT + ROOT_SECTORS
CLUSTERS = (TOTAL_SECTORS - FIRST_DATA_SECTOR) // SECTORS_PER_CLUSTER


def _boot_sector():
    b = bytearray(BYTES_PER_SECTOR)
    b[0:3] = b"\xEB\x3C\x90"
    b[3:11] = b"HARPTEST"
    b[11:13] = BYTES_PER_SECTOR.to_bytes(2, "little")
    b[13] = SECTORS_PER_CLUSTER
    b[14:16] = RESERVED.to_bytes(2, "little")
    b[16] = FATS
    b[17:19] = ROOT_ENTRIES.to_bytes(2, "little")
    b[19:21] = TOTAL_SECTORS.to_bytes(2, "little")
    b[21] = 0xFD
    b[22:24] = SECTORS_PER_FAT.to_bytes(2, "little")
    b[24:26] = (9).to_bytes(2, "little")  # sectors per track
    b[26:28] = (2).to_bytes(2, "little")  # heads
    b[38] = 0x29
    b[43:54] = b"NO NAME    "
    b[54:62] = b"FAT12   "
    b[510:512] = b"\x55\xAA"
    return b


def _set_fat(fat, cluster, value):
    at = cluster * 3 // 2
    if cluster % 2 == 0:
        fat[at] = value & 0xFF
        fat[at + 1] = (fat[at + 1] & 0xF0) | (value >> 8)
    else:
        fat[at] = (fat[at] & 0x0F) | ((value & 0x0F) << 4)
        fat[at + 1] = value >> 4


def _get_fat(fat, cluster):
    at = cluster * 3 // 2
    pair = fat[at] | (fat[at + 1] << 8)
    return pair & 0xFFF if cluster % 2 == 0 else pair >> 4


def _short_name(name):
    stem, _, ext = name.upper().partition(".")
    return stem.ljust(8).encode("ascii") + ext.ljust(3).encode("ascii")


def make_image(files, free_clusters):
    """files: [(8.3 name, bytes)]; then one filler file takes every cluster
    but `free_clusters`."""
    image = bytearray(TOTAL_SECTORS * BYTES_PER_SECTOR)
    image[0:BYTES_PER_SECTOR] = _boot_sector()
    fat = bytearray(SECTORS_PER_FAT * BYTES_PER_SECTOR)
    fat[0:3] = b"\xFD\xFF\xFF"
    root = bytearray(ROOT_SECTORS * BYTES_PER_SECTOR)
    used = sum((len(d) + CLUSTER_BYTES - 1) // CLUSTER_BYTES for _, d in files)
    filler = (CLUSTERS - used - free_clusters) * CLUSTER_BYTES
    entries = list(files) + [("FILLER.BIN", b"\0" * filler)]
    next_cluster = 2
    for index, (name, data) in enumerate(entries):
        count = (len(data) + CLUSTER_BYTES - 1) // CLUSTER_BYTES
        first = next_cluster if count else 0
        for i in range(count):
            c = next_cluster + i
            _set_fat(fat, c, 0xFFF if i == count - 1 else c + 1)
            at = (FIRST_DATA_SECTOR + (c - 2) * SECTORS_PER_CLUSTER) * BYTES_PER_SECTOR
            chunk = data[i * CLUSTER_BYTES:(i + 1) * CLUSTER_BYTES]
            image[at:at + len(chunk)] = chunk
        next_cluster += count
        e = bytearray(32)
        e[0:11] = _short_name(name)
        e[11] = 0x20
        e[26:28] = first.to_bytes(2, "little")
        e[28:32] = len(data).to_bytes(4, "little")
        root[index * 32:(index + 1) * 32] = e
    for n in range(FATS):
        at = (RESERVED + n * SECTORS_PER_FAT) * BYTES_PER_SECTOR
        image[at:at + len(fat)] = fat
    at = (RESERVED + FATS * SECTORS_PER_FAT) * BYTES_PER_SECTOR
    image[at:at + len(root)] = root
    return bytes(image)


def read_file(image, name):
    """The bytes of a root-directory file, or None when it is not there."""
    at = RESERVED * BYTES_PER_SECTOR
    fat = image[at:at + SECTORS_PER_FAT * BYTES_PER_SECTOR]
    root_at = (RESERVED + FATS * SECTORS_PER_FAT) * BYTES_PER_SECTOR
    wanted = _short_name(name)
    for i in range(ROOT_ENTRIES):
        e = image[root_at + i * 32:root_at + (i + 1) * 32]
        if e[0] in (0x00, 0xE5) or e[0:11] != wanted:
            continue
        size = int.from_bytes(e[28:32], "little")
        cluster = int.from_bytes(e[26:28], "little")
        data = bytearray()
        while 2 <= cluster < 0xFF8 and len(data) < size:
            start = (FIRST_DATA_SECTOR + (cluster - 2) * SECTORS_PER_CLUSTER) * BYTES_PER_SECTOR
            data += image[start:start + CLUSTER_BYTES]
            cluster = _get_fat(fat, cluster)
        return bytes(data[:size])
    return None
