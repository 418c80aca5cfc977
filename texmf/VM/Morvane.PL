%!PS
% Morvane's start-up file. CommandLine gets the command-line arguments as an array of
% strings. A first argument that names an entry of MorvaneCommands runs that command with
% the other arguments; otherwise it is a PostScript file, run with the other arguments as
% the array ARGUMENTS in userdict. Without arguments it prints the usage.

userdict begin

% The commands Morvane knows besides running files: name -> procedure of the arguments.
/MorvaneCommands 16 dict def

% [words] -> (command): each word in double quotes, the words separated by blanks.
/MorvaneJoin {
  8 dict begin
    /words exch def
    /size 0 def
    words { length 3 add size add /size exch def } forall
    /command size string def
    /at 0 def
    words {
      /word exch def
      command at (") putinterval
      command at 1 add word putinterval
      command at 1 add word length add (" ) putinterval
      /at at word length 3 add add def
    } forall
    command 0 size 1 sub getinterval
  end
} bind def

% Makes a missing file for Tansyl: runs the make program with the arguments, the last
% of them the file's name, each as one word. A word with a quote can't be one word.
/MorvaneMake { % [arguments] (program) ->
  exch [ 3 1 roll aload pop ]
  false 1 index { (") search { pop pop pop pop true } { pop } ifelse } forall {
    pop (Morvane: an argument holds a double quote; nothing is run\n) print flush
  } {
    MorvaneJoin system dup 0 ne {
      (Morvane: the make program ended with ) print 12 string cvs print (\n) print flush
    } { pop } ifelse
  } ifelse
} bind def

% The make programs of the [TNS] entries.
MorvaneCommands /mktexpk { (mktexpk) MorvaneMake } bind put

/CommandLine { % [arguments] ->
  dup length 0 eq {
    pop (Usage: morvane FILE [ARGUMENTS...]\n) print flush
  } {
    dup 0 get exch dup length 1 sub 1 exch getinterval exch
    MorvaneCommands 1 index known {
      MorvaneCommands exch get exec
    } {
      exch userdict /ARGUMENTS 3 -1 roll put run
    } ifelse
  } ifelse
} bind def

end
