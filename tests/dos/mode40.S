/* MODE40.COM: sets the 40-column text mode (BIOS mode 1). */
    .code16
    .text
    .globl start
start:
    movw $0x0001, %ax
    int $0x10
    movw $0x4C00, %ax
    int $0x21
