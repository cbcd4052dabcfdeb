/* TICKS.COM: writes the BIOS tick count since midnight (int 1Ah, 00h;
   18.2 a second) to standard output as eight hex digits and CR LF, so that
   a batch file can take the time around a program with `TICKS >> FILE`. */
    .code16
    .text
    .globl start
start:
    xorb %ah, %ah
    int $0x1A
    movw $text, %di
    movw %cx, %ax
    call hex4
    movw %dx, %ax
    call hex4
    movb $0x40, %ah
    movw $1, %bx
    movw $10, %cx
    movw $text, %dx
    int $0x21
    movw $0x4C00, %ax
    int $0x21
/* AX as four hex digits at DI; DI moves on. */
hex4:
    movw $4, %si
1:  rolw $4, %ax
    movb %al, %bl
    andb $0x0F, %bl
    addb $'0', %bl
    cmpb $'9', %bl
    jbe 2f
    addb $'A' - '0' - 10, %bl
2:  movb %bl, (%di)
    incw %di
    decw %si
    jnz 1b
    ret
text:   .ascii "00000000\r\n"
