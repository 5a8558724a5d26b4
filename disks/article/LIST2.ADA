--	CLEANUP.ADA - turn a WordStar document file into plain text
--	by Rosalind Okafor, for BRAMBLECOURIER, Issue 9
--
--	Clears the high bit of every byte, turns soft carriage returns
--	into ordinary line ends, drops control characters other than
--	tab, CR and LF, and leaves out dot-command lines.

package Simple_IO is
	type Byte is range 0 .. 255;
	type File_Handle is private;

	procedure Open_Input  (Name : String; F : out File_Handle;
			       Ok : out Boolean);
	procedure Open_Output (Name : String; F : out File_Handle;
			       Ok : out Boolean);
	procedure Get_Byte    (F : in File_Handle; B : out Byte;
			       At_End : out Boolean);
	procedure Put_Byte    (F : in File_Handle; B : in Byte);
	procedure Close       (F : in out File_Handle);
	procedure Put_Line    (S : String);
	procedure Get_Line    (S : out String; Last : out Natural);
private
	type File_Handle is new Integer;
end Simple_IO;

--	The body of Simple_IO calls DOS through the compiler's own
--	interface package and is not shown here; it is about sixty
--	lines and differs from compiler to compiler.  The versions for
--	the two compilers we used are on the Bramble BBS.

with Simple_IO; use Simple_IO;
package Byte_Filter is
	type Byte_Class is (Keep, Strip_High, Soft_Return, Drop,
			    End_Of_File);
	function Class_Of (B : Byte) return Byte_Class;
	function Plain (B : Byte) return Byte;
end Byte_Filter;

package body Byte_Filter is
	Class : array (Byte) of Byte_Class;

	function Class_Of (B : Byte) return Byte_Class is
	begin
		return Class (B);
	end Class_Of;

	function Plain (B : Byte) return Byte is
	begin
		return B mod 128;
	end Plain;

begin
	--	Build the table once, when the program starts.
	for B in Byte loop
		if B = 16#1A# then
			Class (B) := End_Of_File;
		elsif B = 16#8D# then
			Class (B) := Soft_Return;
		elsif B = 16#09# or B = 16#0A# or B = 16#0D# then
			Class (B) := Keep;
		elsif B < 16#20# or B = 16#7F# then
			Class (B) := Drop;
		elsif B >= 16#80# then
			if B mod 128 < 16#20# or B = 16#FF# then
				Class (B) := Drop;
			else
				Class (B) := Strip_High;
			end if;
		else
			Class (B) := Keep;
		end if;
	end loop;
end Byte_Filter;

with Simple_IO;   use Simple_IO;
with Byte_Filter; use Byte_Filter;
procedure Cleanup is
	Max_Line : constant := 255;

	type Line_Buffer is
		record
			Length : Natural range 0 .. Max_Line := 0;
			Data   : String (1 .. Max_Line);
		end record;

	CR : constant Byte := 16#0D#;
	LF : constant Byte := 16#0A#;

	Input, Output : File_Handle;
	In_Name, Out_Name : String (1 .. 64);
	In_Last, Out_Last : Natural;
	Ok, At_End : Boolean;
	B : Byte;
	Line : Line_Buffer;
	Lines_Written : Natural := 0;
	Dots_Removed  : Natural := 0;
	Line_Number   : Natural := 1;

	procedure Flush_Line is
	begin
		if Line.Length > 0 and then Line.Data (1) = '.' then
			Dots_Removed := Dots_Removed + 1;
		else
			for I in 1 .. Line.Length loop
				Put_Byte (Output,
					  Character'POS (Line.Data (I)));
			end loop;
			Put_Byte (Output, CR);
			Put_Byte (Output, LF);
			Lines_Written := Lines_Written + 1;
		end if;
		Line.Length := 0;
		Line_Number := Line_Number + 1;
	end Flush_Line;

	procedure Append (B : Byte) is
	begin
		Line.Length := Line.Length + 1;
		Line.Data (Line.Length) := Character'VAL (B);
	end Append;

begin
	Put_Line ("CLEANUP - WordStar to plain text");
	Put_Line ("Input file:  ");
	Get_Line (In_Name, In_Last);
	Put_Line ("Output file: ");
	Get_Line (Out_Name, Out_Last);

	Open_Input (In_Name (1 .. In_Last), Input, Ok);
	if not Ok then
		Put_Line ("Cannot open the input file.");
		return;
	end if;
	Open_Output (Out_Name (1 .. Out_Last), Output, Ok);
	if not Ok then
		Put_Line ("Cannot create the output file.");
		Close (Input);
		return;
	end if;

	loop
		Get_Byte (Input, B, At_End);
		exit when At_End;
		case Class_Of (B) is
			when End_Of_File =>
				exit;
			when Soft_Return | Drop =>
				null;	-- the LF after 8Dh ends the line
			when Strip_High =>
				Append (Plain (B));
			when Keep =>
				if B = LF then
					Flush_Line;
				elsif B /= CR then
					Append (B);
				end if;
		end case;
	end loop;

	if Line.Length > 0 then
		Flush_Line;
	end if;
	Put_Byte (Output, 16#1A#);
	Close (Input);
	Close (Output);

	Put_Line (Natural'IMAGE (Lines_Written) & " lines written,"
		  & Natural'IMAGE (Dots_Removed) & " dot commands removed.");

exception
	when Constraint_Error =>
		Put_Line ("Line" & Natural'IMAGE (Line_Number)
			  & " is longer than 255 characters.");
		Close (Input);
		Close (Output);
end Cleanup;
