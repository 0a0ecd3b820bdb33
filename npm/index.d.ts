// Types of the ipftext package.

/** How a conversion is shaped; every setting may be left out. */
export interface Settings {
  /** Which headings: "convert" (default: the range, and when it is every
   * heading the sections that no heading has), "listing", "batch" or "range". */
  mode?: "convert" | "listing" | "batch" | "range";
  /** First heading of the range, counted from 0 (default 0). */
  firstHeading?: number;
  /** End of the range, exclusive (default Infinity: every heading). */
  endHeading?: number;
  /** Line width of plain text (default 80; Infinity never wraps). */
  width?: number;
  /** Spaces in front of every line of plain text (default 0, at most 1000000). */
  margin?: number;
  /** Blank lines of plain text: 0 none; 1 after headings and texts
   * (default); 2 also single blank lines of the text; other: after headings only. */
  blankLines?: number;
  /** Write the text of a linked heading in place (default false). */
  expandLinks?: boolean;
  /** Go on past the range through the headings nested under its last (default false). */
  childContinuation?: boolean;
  /** "text" (default), "html" (one page with contents and links), "markdown"
   * or "epub" (an EPUB 3 e-book: the bytes of its zip file). */
  format?: "text" | "html" | "markdown" | "epub";
  /** Plain text in the help file's own bytes ("file", default) or in "utf-8".
   * HTML and Markdown are always UTF-8. */
  encoding?: "file" | "utf-8";
  /** The help file's code page, which UTF-8, HTML, Markdown and e-books are
   * decoded from (default: the one that the file names, as the program
   * reads it, else 850): 437, 850, 852, 855, 857, 860 to 866, 869, 874,
   * 1250 to 1252, 932, 936, 942, 943, 949 or 950. */
  codePage?: number;
  /** Line ends of plain text: "crlf" (default) or "lf". HTML and Markdown use LF. */
  lineEnds?: "crlf" | "lf";
  /** Of a file cut short, find the section records that its offset table no
   * longer places and write their text (default true); false leaves those
   * sections empty. */
  recover?: boolean;
  /** Where the pictures of HTML and Markdown go: "inline" (default), in the
   * page; "files", each a PNG file that Document.convert returns and the
   * page refers to by its name. */
  pictures?: "inline" | "files";
}

/** A file that a conversion gives beside its output. */
export interface OutputFile {
  /** "picture-1.png", ...: the page refers to it by this name. */
  name: string;
  bytes: Uint8Array;
}

export interface Heading {
  /** Counted from 0. */
  number: number;
  /** Decoded from the document's code page. */
  title: string;
  /** As the help file holds it. */
  titleBytes: Uint8Array;
  /** 1 for the top. */
  level: number;
  hasChildren: boolean;
  /** The number of sections that make up its text. */
  sections: number;
}

/** A help file opened once. */
export class Document {
  private constructor();
  readonly headingCount: number;
  /** The language of its text, as its words say ("en", "ru", ...; "und" where they do not decide). */
  readonly language: string;
  headings(): Heading[];
  /** The output, and in batch mode the next heading still to be written
   * (the heading count + 1 when none is left; otherwise 0); with pictures
   * "files", the pictures too. */
  convert(settings?: Settings): { output: Uint8Array; nextHeading: number; files?: OutputFile[] };
  /** The text of one heading alone; mode, range and child continuation are not read. */
  convertHeading(heading: number, settings?: Settings): Uint8Array;
  /** Gives the document's memory back; it cannot be used after. */
  close(): void;
}

/** Refused settings or a conversion that could not finish. */
export class IpftextError extends Error {
  /** The library's status number. */
  status: number;
  /** Its name: "MARGIN_TOO_WIDE", "UNKNOWN_CODE_PAGE", "NO_SUCH_HEADING", … */
  code: string;
}

export type HelpFileBytes = Uint8Array | ArrayBuffer | ArrayBufferView;

/** Opens help-file bytes; codePage (default: the one the file names) decodes the titles. */
export function open(file: HelpFileBytes, options?: { codePage?: number }): Promise<Document>;
/** Converts help-file bytes: by default the plain text that `ipftext FILE OUT` writes. */
export function convert(file: HelpFileBytes, settings?: Settings): Promise<Uint8Array>;
/** One line per heading, with its number, level and title. */
export function listing(file: HelpFileBytes, settings?: Settings): Promise<Uint8Array>;
export function headings(file: HelpFileBytes, options?: { codePage?: number }): Promise<Heading[]>;
/** A help file of a shelf. */
export interface ShelfBook {
  /** Its place in the tree: a relative path with '/' between its folders
   * (no empty, "." or ".." part, no backslash or ':'); "A/B.INF" is
   * written as "A/B.INF.html". */
  name: string;
  bytes: HelpFileBytes;
  /** Skip bytes that are no help file, as the program's search does (default false). */
  helpFilesOnly?: boolean;
}
/** A file of a shelf's tree. */
export interface ShelfFile {
  /** Its path in the tree, '/' between folders. */
  name: string;
  kind: "page" | "picture" | "ebook" | "library-page" | "search-index";
  bytes: Uint8Array;
}
/** Converts several help files together into one tree, as `ipftext --out-dir` does. */
export function convertShelf(books: ShelfBook[], settings?: Settings): Promise<{
  files: ShelfFile[];
  /** Every book of the shelf: those given, and the help files of archives given, named below the archive's name. */
  books: { name: string; state: "converted" | "skipped" | "failed"; status?: string }[];
  /** What archives held that could not be read, each by its name and why. */
  problems: string[];
}>;
/** The library's version, as "1.4.0". */
export function version(): Promise<string>;
/** Whether the bytes begin as a help file does; only a hint. */
export function looksLikeHelpFile(file: HelpFileBytes): Promise<boolean>;

export const modes: string[];
export const formats: string[];
export const encodings: string[];
export const lineEnds: string[];
export const pictures: string[];
