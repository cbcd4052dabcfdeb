/* A DOS .COM image: one segment for code, data, BSS and stack, loaded
   at offset 100h behind the program segment prefix. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* Room kept free under the top of the segment for the stack. */
STACK_RESERVE = 0x1000;

/* The program segment prefix starts the segment. */
__psp = 0;

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
    *(.iplt)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) *(.got .got.plt .igot.plt) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(2);
    __bss_end = .;
  }
  __image_end = .;

  /DISCARD/ : {
    *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*) *(.ctors*)
    *(.gnu.*) *(.debug*) *(.rel.*)
  }
}

ASSERT(__image_end + STACK_RESERVE <= 0xFFF0, "the program and its stack do not fit in one 64 KiB segment")
