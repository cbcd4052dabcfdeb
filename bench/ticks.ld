/* A one-section .COM image at 100h. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(start)
SECTIONS
{
  . = 0x100;
  .text : { *(.text) *(.data) *(.bss) }
  /DISCARD/ : { *(.note*) *(.comment) }
}
