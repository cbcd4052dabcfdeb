/* ERRLVL.COM: writes the previous program's return code (21h/4Dh), in
   decimal and with no line end, into ERRLVL.TXT. */
    .code16
    .text
    .globl start
start:
    movb $0x4D, %ah
    int $0x21
    xorb %ah, %ah
    movw $digits + 3, %di
    movw $10, %bx
    xorw %cx, %cx
1:  xorw %dx, %dx
    divw %bx
    addb $'0', %dl
    decw %di
    movb %dl, (%di)
    incw %cx
    testw %ax, %ax
    jnz 1b
    movw %di, %si
    movb $0x3C, %ah
    movw %cx, %bp
    xorw %cx, %cx
    movw $name, %dx
    int $0x21
    jc 2f
    movw %ax, %bx
    movb $0x40, %ah
    movw %bp, %cx
    movw %si, %dx
    int $0x21
    movb $0x3E, %ah
    int $0x21
2:  movw $0x4C00, %ax
    int $0x21
name:   .asciz "ERRLVL.TXT"
digits: .ascii "   "
