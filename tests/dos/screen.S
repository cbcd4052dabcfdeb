/* SCREEN.COM: copies the characters of the text screen (B800:0000), row
   by row with CR LF after each, into SCREEN.TXT. The row count and the
   columns come from the BIOS data area. */
    .code16
    .text
    .globl start
start:
    cld
    movw $0x40, %ax
    movw %ax, %es
    movw %es:0x4A, %bp          /* columns */
    movb %es:0x84, %al          /* rows less one */
    testb %al, %al
    jnz 1f
    movb $24, %al
1:  xorb %ah, %ah
    incw %ax
    movw %ax, %dx               /* rows */
    pushw %ds
    popw %es
    movw $0xB800, %ax
    movw %ax, %ds
    xorw %si, %si
    movw $buffer, %di
2:  movw %bp, %cx
3:  lodsw
    stosb
    loop 3b
    movw $0x0A0D, %ax
    stosw
    decw %dx
    jnz 2b
    pushw %es
    popw %ds
    movw %di, %bp
    subw $buffer, %bp           /* bytes to write */
    movb $0x3C, %ah
    xorw %cx, %cx
    movw $name, %dx
    int $0x21
    jc 4f
    movw %ax, %bx
    movb $0x40, %ah
    movw %bp, %cx
    movw $buffer, %dx
    int $0x21
    movb $0x3E, %ah
    int $0x21
4:  movw $0x4C00, %ax
    int $0x21
name: .asciz "SCREEN.TXT"
buffer:
