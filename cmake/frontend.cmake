# Placeholder: the embedded front end is added by the shell and front-end work.
