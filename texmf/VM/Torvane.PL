%!PS
% Torvane's prolog, run by the converter before it opens the PDF. It defines the Encoding
% resources that the TrueType conversion names glyphs with: MacRomanEncoding, the Macintosh
% Roman character set (as fontTools gives it), and UnicodeEncoding, the Adobe Glyph List names
% of U+0000 to U+00FF (.notdef where the list has none).

/MacRomanEncoding [
  /NUL /Eth /eth /Lslash /lslash /Scaron /scaron /Yacute /yacute /HT /LF /Thorn /thorn /CR
  /Zcaron /zcaron /DLE /DC1 /DC2 /DC3 /DC4 /onehalf /onequarter /onesuperior /threequarters
  /threesuperior /twosuperior /brokenbar /minus /multiply /RS /US /space /exclam /quotedbl
  /numbersign /dollar /percent /ampersand /quotesingle /parenleft /parenright /asterisk /plus
  /comma /hyphen /period /slash /zero /one /two /three /four /five /six /seven /eight /nine
  /colon /semicolon /less /equal /greater /question /at /A /B /C /D /E /F /G /H /I /J /K /L /M /N
  /O /P /Q /R /S /T /U /V /W /X /Y /Z /bracketleft /backslash /bracketright /asciicircum
  /underscore /grave /a /b /c /d /e /f /g /h /i /j /k /l /m /n /o /p /q /r /s /t /u /v /w /x /y
  /z /braceleft /bar /braceright /asciitilde /DEL /Adieresis /Aring /Ccedilla /Eacute /Ntilde
  /Odieresis /Udieresis /aacute /agrave /acircumflex /adieresis /atilde /aring /ccedilla /eacute
  /egrave /ecircumflex /edieresis /iacute /igrave /icircumflex /idieresis /ntilde /oacute /ograve
  /ocircumflex /odieresis /otilde /uacute /ugrave /ucircumflex /udieresis /dagger /degree /cent
  /sterling /section /bullet /paragraph /germandbls /registered /copyright /trademark /acute
  /dieresis /notequal /AE /Oslash /infinity /plusminus /lessequal /greaterequal /yen /mu
  /partialdiff /summation /product /pi /integral /ordfeminine /ordmasculine /Omega /ae /oslash
  /questiondown /exclamdown /logicalnot /radical /florin /approxequal /Delta /guillemotleft
  /guillemotright /ellipsis /nbspace /Agrave /Atilde /Otilde /OE /oe /endash /emdash
  /quotedblleft /quotedblright /quoteleft /quoteright /divide /lozenge /ydieresis /Ydieresis
  /fraction /currency /guilsinglleft /guilsinglright /fi /fl /daggerdbl /periodcentered
  /quotesinglbase /quotedblbase /perthousand /Acircumflex /Ecircumflex /Aacute /Edieresis /Egrave
  /Iacute /Icircumflex /Idieresis /Igrave /Oacute /Ocircumflex /apple /Ograve /Uacute
  /Ucircumflex /Ugrave /dotlessi /circumflex /tilde /macron /breve /dotaccent /ring /cedilla
  /hungarumlaut /ogonek /caron
] readonly /Encoding defineresource pop

/UnicodeEncoding [
  /.notdef /controlSTX /controlSOT /controlETX /controlEOT /controlENQ /controlACK /controlBEL
  /controlBS /controlHT /controlLF /controlVT /controlFF /controlCR /controlSO /controlSI
  /controlDLE /controlDC1 /controlDC2 /controlDC3 /controlDC4 /controlNAK /controlSYN /controlETB
  /controlCAN /controlEM /controlSUB /controlESC /controlFS /controlGS /controlRS /controlUS
  /space /exclam /quotedbl /numbersign /dollar /percent /ampersand /quotesingle /parenleft
  /parenright /asterisk /plus /comma /hyphen /period /slash /zero /one /two /three /four /five
  /six /seven /eight /nine /colon /semicolon /less /equal /greater /question /at /A /B /C /D /E
  /F /G /H /I /J /K /L /M /N /O /P /Q /R /S /T /U /V /W /X /Y /Z /bracketleft /backslash
  /bracketright /asciicircum /underscore /grave /a /b /c /d /e /f /g /h /i /j /k /l /m /n /o /p
  /q /r /s /t /u /v /w /x /y /z /braceleft /bar /braceright /asciitilde /controlDEL /.notdef
  /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef
  /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef
  /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef
  /.notdef /nbspace /exclamdown /cent /sterling /currency /yen /brokenbar /section /dieresis
  /copyright /ordfeminine /guillemotleft /logicalnot /sfthyphen /registered /macron /degree
  /plusminus /twosuperior /threesuperior /acute /mu /paragraph /middot /cedilla /onesuperior
  /ordmasculine /guillemotright /onequarter /onehalf /threequarters /questiondown /Agrave /Aacute
  /Acircumflex /Atilde /Adieresis /Aring /AE /Ccedilla /Egrave /Eacute /Ecircumflex /Edieresis
  /Igrave /Iacute /Icircumflex /Idieresis /Eth /Ntilde /Ograve /Oacute /Ocircumflex /Otilde
  /Odieresis /multiply /Oslash /Ugrave /Uacute /Ucircumflex /Udieresis /Yacute /Thorn /germandbls
  /agrave /aacute /acircumflex /atilde /adieresis /aring /ae /ccedilla /egrave /eacute
  /ecircumflex /edieresis /igrave /iacute /icircumflex /idieresis /eth /ntilde /ograve /oacute
  /ocircumflex /otilde /odieresis /divide /oslash /ugrave /uacute /ucircumflex /udieresis /yacute
  /thorn /ydieresis
] readonly /Encoding defineresource pop
