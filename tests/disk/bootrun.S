/* BOOTRUN.COM: boots drive A:'s boot sector the way a PC's BIOS does, and
   comes back to DOS when that code asks the BIOS to boot again (int 19h).
   It reads sector 1 of drive 0 through the BIOS to 0000:7C00, takes over
   int 19h, and jumps there with DL = 0: as 0000:7C00, or as 07C0:0000
   when given any command tail (BIOSes do either). Errorlevel 1 if the read
   fails. */
    .code16
    .text
    .globl start
start:
    xorw %ax, %ax
    movw %ax, %es
    movw $0x7C00, %bx
    movw $0x0201, %ax           /* read one sector */
    movw $0x0001, %cx           /* cylinder 0, sector 1 */
    xorw %dx, %dx               /* head 0, drive 0 */
    int $0x13
    jc failed
    movw $0x3519, %ax
    int $0x21
    movw %bx, oldBoot
    movw %es, oldBoot + 2
    movw $0x2519, %ax
    movw $back, %dx
    int $0x21
    movw %ss, savedSs
    movw %sp, savedSp
    xorw %dx, %dx
    cmpb $0, 0x80               /* the command tail's length */
    je 1f
    ljmp $0x07C0, $0x0000
1:  ljmp $0x0000, $0x7C00

back:
    cli
    movw %cs, %ax
    movw %ax, %ds
    movw savedSs, %ss
    movw savedSp, %sp
    sti
    pushw %ds
    movw $0x2519, %ax
    ldsw oldBoot, %dx
    int $0x21
    popw %ds
    movw $0x4C00, %ax
    int $0x21

failed:
    movw $0x4C01, %ax
    int $0x21

oldBoot:    .word 0, 0
savedSs:    .word 0
savedSp:    .word 0
