%!PS
% Morvane's start-up file. CommandLine gets the command-line arguments as an array of
% strings. A first argument that names an entry of MorvaneCommands runs that command with
% the other arguments; otherwise it is a PostScript file, run with the other arguments as
% the array ARGUMENTS in userdict. Without arguments it prints the usage.

userdict begin

% The commands Morvane knows besides running files: name -> procedure of the arguments.
/MorvaneCommands 16 dict def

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
