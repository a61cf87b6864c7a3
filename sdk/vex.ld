/* Application images: code, read-only data, initialised data and zero-filled
   data in one block from a fixed link base. vexlink moves the block and needs
   the three marks: where the image starts, where the file data ends, and where
   the memory image ends. */
ENTRY(_vex_start)
SECTIONS
{
  . = 0x8000;
  __image_start = .;
  .text : {
    KEEP(*(.text.vexentry))
    *(.text .text.* .gnu.linkonce.t.*)
    *(.glue_7) *(.glue_7t) *(.vfp11_veneer) *(.v4_bx)
  }
  __code_end = .;
  .rodata : { *(.rodata .rodata.* .gnu.linkonce.r.*) }
  .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) }
  .ARM.exidx : { __exidx_start = .; *(.ARM.exidx* .gnu.linkonce.armexidx.*) __exidx_end = .; }
  .preinit_array : { __preinit_array_start = .; KEEP(*(.preinit_array)) __preinit_array_end = .; }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array))
    __init_array_end = .;
  }
  .fini_array : {
    __fini_array_start = .;
    KEEP(*(SORT(.fini_array.*))) KEEP(*(.fini_array))
    __fini_array_end = .;
  }
  .data : { *(.data .data.* .gnu.linkonce.d.*) . = ALIGN(4); }
  __file_end = .;
  .bss (NOLOAD) : {
    __bss_start__ = .;
    *(.bss .bss.* .gnu.linkonce.b.*) *(COMMON)
    . = ALIGN(8);
    __bss_end__ = .;
  }
  __image_end = .;
  end = .;
  _end = .;
  /* The C library's exit runs the destructor array only when this is set. */
  PROVIDE(__libc_fini = _fini);
  /DISCARD/ : { *(.comment) *(.note.*) *(.ARM.attributes) }
}
