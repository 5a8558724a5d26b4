/*
 *	LIST1.C - three small C programs
 *	by Dana Whitcombe, for BRAMBLECOURIER, Issue 9
 *
 *	Cut this file at the dashed lines to get DETAB.C, WC.C and
 *	SCRN.C.  Each compiles on its own in the small model.
 */

/* ------------------------------------------------------------ */
/*	DETAB.C - expand tabs to blanks, every eighth column	*/
/*	usage:	DETAB <infile >outfile				*/
/* ------------------------------------------------------------ */

#include <stdio.h>

#define TABSTOP	8

main()
{
	int c;
	int column = 0;

	while ((c = getchar()) != EOF) {
		switch (c) {
		case '\t':
			do {
				putchar(' ');
				column++;
			} while (column % TABSTOP != 0);
			break;
		case '\n':
			putchar(c);
			column = 0;
			break;
		case '\r':
			break;		/* the library adds CR */
		default:
			putchar(c);
			column++;
			break;
		}
	}
	return 0;
}

/* ------------------------------------------------------------ */
/*	WC.C - count lines, words and characters		*/
/*	usage:	WC file ...					*/
/* ------------------------------------------------------------ */

#include <stdio.h>

#define YES	1
#define NO	0

long tlines, twords, tchars;

main(argc, argv)
int argc;
char *argv[];
{
	int i;
	FILE *fp;

	if (argc < 2) {
		count(stdin, "(standard input)");
		return 0;
	}
	for (i = 1; i < argc; i++) {
		if ((fp = fopen(argv[i], "r")) == NULL) {
			fprintf(stderr, "wc: cannot open %s\n", argv[i]);
			continue;
		}
		count(fp, argv[i]);
		fclose(fp);
	}
	if (argc > 2)
		printf("%7ld %7ld %7ld total\n", tlines, twords, tchars);
	return 0;
}

count(fp, name)
FILE *fp;
char *name;
{
	int c, inword;
	long lines, words, chars;

	lines = words = chars = 0;
	inword = NO;
	while ((c = getc(fp)) != EOF && c != 0x1A) {
		chars++;
		if (c == '\n')
			lines++;
		if (c == ' ' || c == '\n' || c == '\t')
			inword = NO;
		else if (inword == NO) {
			inword = YES;
			words++;
		}
	}
	printf("%7ld %7ld %7ld %s\n", lines, words, chars, name);
	tlines += lines;
	twords += words;
	tchars += chars;
}

/* ------------------------------------------------------------ */
/*	SCRN.C - write straight into the screen memory		*/
/*	Draws a double-lined box with a title in the middle of	*/
/*	the screen.  Needs a compiler with far pointers, or	*/
/*	the library function poke(segment, offset, value).	*/
/* ------------------------------------------------------------ */

#include <stdio.h>

#define MONO_SEG	0xB000
#define COLOUR_SEG	0xB800

#define TOP_LEFT	0xC9
#define TOP_RIGHT	0xBB
#define BOTTOM_LEFT	0xC8
#define BOTTOM_RIGHT	0xBC
#define HORIZONTAL	0xCD
#define VERTICAL	0xBA

unsigned screen;	/* segment of the adapter's memory */

main()
{
	screen = adapter();
	box(8, 20, 14, 59, 0x07);
	text(11, 30, "BRAMBLECOURIER", 0x0F);
	return 0;
}

/* The equipment word at 0040:0010 says which adapter is active. */
unsigned adapter()
{
	return (peekb(0x40, 0x10) & 0x30) == 0x30 ? MONO_SEG : COLOUR_SEG;
}

cell(row, col, ch, attr)
int row, col, ch, attr;
{
	unsigned offset = row * 160 + col * 2;

	pokeb(screen, offset, ch);
	pokeb(screen, offset + 1, attr);
}

box(top, left, bottom, right, attr)
int top, left, bottom, right, attr;
{
	int r, c;

	cell(top, left, TOP_LEFT, attr);
	cell(top, right, TOP_RIGHT, attr);
	cell(bottom, left, BOTTOM_LEFT, attr);
	cell(bottom, right, BOTTOM_RIGHT, attr);
	for (c = left + 1; c < right; c++) {
		cell(top, c, HORIZONTAL, attr);
		cell(bottom, c, HORIZONTAL, attr);
	}
	for (r = top + 1; r < bottom; r++) {
		cell(r, left, VERTICAL, attr);
		cell(r, right, VERTICAL, attr);
		for (c = left + 1; c < right; c++)
			cell(r, c, ' ', attr);
	}
}

text(row, col, s, attr)
int row, col, attr;
char *s;
{
	while (*s)
		cell(row, col++, *s++, attr);
}
