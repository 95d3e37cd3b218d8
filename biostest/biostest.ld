/* BIOSTEST.SYS: one flat segment from offset 0, the entry first, the sector buffers inside the image. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* One segment; its ELF flags mean nothing in the flat file, so it is not marked writable. */
PHDRS { image PT_LOAD FLAGS(5); }

SECTIONS
{
    . = 0;
    .text : {
        KEEP(*(.text.entry))
        *(.text .text.*)
    } :image
    .rodata : { *(.rodata .rodata.*) }
    /* Zeroed storage stays in the file, so that the image is whole as loaded. */
    .data : {
        *(.data .data.*)
        *(.bss .bss.*)
        *(COMMON)
    }
    .init_array : { *(.init_array* .ctors*) }
    _end = .;
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}

ASSERT(SIZEOF(.init_array) == 0, "BIOSTEST.SYS has no start-up code for static constructors");
ASSERT(_end <= IMAGE_SIZE, "BIOSTEST.SYS too big");
