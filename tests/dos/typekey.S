/* TYPEKEY.COM: stays resident and, some timer ticks after it was started,
   puts one key (Enter) into the BIOS keyboard buffer, once. Started just
   before a program that waits for a key, it ends that wait without a
   keyboard. */
    .code16
    .text
    .globl start
start:
    jmp install

ticksLeft:  .word 36           /* about two seconds */
oldTimer:   .word 0, 0

timer:
    pushw %ax
    pushw %bx
    pushw %ds
    cmpw $0, %cs:ticksLeft
    je 9f
    decw %cs:ticksLeft
    jnz 9f
    movw $0x40, %ax
    movw %ax, %ds
    movw 0x1C, %bx              /* the buffer's tail */
    movw $0x1C0D, (%bx)         /* Enter: scan code 1Ch, character 0Dh */
    addw $2, %bx
    cmpw 0x82, %bx
    jb 1f
    movw 0x80, %bx
1:  movw %bx, 0x1C
9:  popw %ds
    popw %bx
    popw %ax
    ljmp *%cs:oldTimer

install:
    movw $0x351C, %ax
    int $0x21
    movw %bx, oldTimer
    movw %es, oldTimer + 2
    movw $0x251C, %ax
    movw $timer, %dx
    int $0x21
    movw $install + 15, %dx   /* keep everything up to here */
    shrw $4, %dx
    movw $0x3100, %ax
    int $0x21
