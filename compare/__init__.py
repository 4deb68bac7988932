"""The comparison of the look-up programs (compare.py and the modules it runs through).
"""
