# fish completion for grouppost. Only option names are completed: every
# value is free text (-x: takes one, offers none), and arguments that are
# not options are ignored, so no file is offered (-f).
complete -c grouppost -f
complete -c grouppost -l text -x -d 'The message text'
complete -c grouppost -l api_endpoint -x -d 'The URL the message is posted to'
complete -c grouppost -l token -x -d 'The access token'
complete -c grouppost -l group_id -x -d 'The target group'
complete -c grouppost -s h -l help -d 'Show the help listing'
