/* libx86emu built for the web module: the host's port I/O calls, which its
   mem.c makes for a program that reaches real ports, are defined away (the
   built-in runner serves every port itself). Included ahead of each file. */
#define inb(port) ((unsigned char)0xFF)
#define inw(port) ((unsigned short)0xFFFF)
#define inl(port) ((unsigned)0xFFFFFFFFu)
#define outb(value, port) ((void)0)
#define outw(value, port) ((void)0)
#define outl(value, port) ((void)0)
